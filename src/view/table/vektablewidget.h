#pragma once
// The application's table: an overlay text while it has no rows, leading columns
// that keep their share of the width, its own Up/Down/Page Up/Page Down handling
// (every other key does nothing), the row under the mouse reported by signals,
// dropped files reported as lists, and a page feed that fetches rows through
// callbacks while the user scrolls towards the end.

#include <QList>
#include <QString>
#include <QStringList>
#include <QTableWidget>

#include <functional>

class CNullWidget;
class vekTextItem;

// What one fetch of the page feed brings.
struct PageFetchResult
{
    bool stop = false;     // fetch no more and deliver nothing until the feed is reset
    bool lastPage = false; // fetch no more after this page
    QList<void *> rows;
    QString query;         // replaces the query of later fetches when not empty
};

class VekTableWidget : public QTableWidget
{
    Q_OBJECT
public:
    using FetchCallback = std::function<PageFetchResult(int page, int pageSize, QString query)>;
    using DeliverCallback = std::function<void(void *context, QList<void *> rows)>;
    using ReleaseCallback = std::function<void(void *row)>;

    static constexpr int pagingIntervalMs = 1000;

    explicit VekTableWidget(bool hoverTracking, QWidget *parent = nullptr);

    void setEmptyText(const QString &text);
    QString emptyText() const;
    bool isEmptyTextShown() const;
    // The overlay follows only these two row operations. Setting the row count
    // also forgets the hovered row.
    void setTableRowCount(int rows);
    void insertTableRow(int row);
    void setTextDelegateForColumn(int column);
    // The width the leading columns were last sized for; -1 for none.
    void setReferenceWidth(int width) { m_referenceWidth = width; }
    int referenceWidth() const { return m_referenceWidth; }
    Qt::SortOrder sortOrder() const;

    // Fetches page startPage + 1, + 2, ... on a timer while no fetched rows wait;
    // rows are delivered once the user scrolls past 90 percent of the range and
    // released after delivery. Always true.
    bool startPaging(int startPage, int pageSize, const QString &query, void *context,
                     FetchCallback fetch, DeliverCallback deliver, ReleaseCallback release);
    // Stops the feed and releases the rows that wait.
    void resetPaging();
    // Pace of the page feed's fetches; takes effect with the next startPaging.
    void setPagingInterval(int ms) { m_pagingIntervalMs = ms; }
    int pagingState() const { return m_pagingState; }
    int pendingRowCount() const { return m_pendingRows.size(); }

signals:
    void sign_upload_filelist(QStringList file_list, QStringList cannot_read_file_list);
    void sign_mouse_enter(int row);
    void sign_mouse_leave(int row);

public slots:
    void slot_change_scroll(int i);
    void slot_cell_entered(int row, int column);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool moveSelection(int key);
    void fetchNextPage();
    void deliverPending();
    void stopPagingTimer();

    vekTextItem *m_textDelegate;
    int m_referenceWidth = -1;
    void *m_pagingContext = nullptr;
    int m_pagingState = 0;
    int m_pageNumber = 0;
    int m_pageSize = 0;
    int m_pagingTimerId = 0;
    int m_pagingIntervalMs = pagingIntervalMs;
    int m_hoverRow = -1;
    const bool m_hoverTracking;
    QList<void *> m_pendingRows;
    QString m_query;
    FetchCallback m_fetch;
    DeliverCallback m_deliver;
    ReleaseCallback m_release;
    bool m_waiting = false;
    CNullWidget *m_emptyOverlay;
};
