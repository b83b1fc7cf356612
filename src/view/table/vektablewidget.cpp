/*
 * Extends QTableWidget with an overlay for the empty table, keyboard moves of the selection,
 * signals for the row under the mouse, column widths that scale with the width, reports of dropped
 * files, and a page feed driven by a timer. Only setTableRowCount and insertTableRow show or hide
 * the overlay. Key presses reach moveSelection through the event filter the table installs on
 * itself, and keyPressEvent swallows all other keys. The page feed runs in a fixed order:
 * startPaging arms a timer whose ticks call fetchNextPage while no rows wait, fetched rows wait in
 * m_pendingRows, and slot_change_scroll, driven by the vertical scroll bar, hands them to the
 * deliver callback and then to the release callback.
 */
#include "view/table/vektablewidget.h"

#include "view/table/cnullwidget.h"
#include "view/table/vektextitem.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QResizeEvent>
#include <QScrollBar>
#include <QUrl>
#include <QtDebug>

#include <cmath>

VekTableWidget::VekTableWidget(bool hoverTracking, QWidget *parent)
    : QTableWidget(parent),
      m_textDelegate(nullptr),
      m_hoverTracking(hoverTracking),
      m_emptyOverlay(nullptr)
{
    // Starts from the idle feed state; no release callback is set yet, so nothing is released
    // here.
    resetPaging();
    setAcceptDrops(false);
    // The overlay is a child of the table, placed below the header; resizeEvent keeps its width in
    // step with the viewport.
    m_emptyOverlay = new CNullWidget(this);
    m_emptyOverlay->resize(400, 60);
    m_emptyOverlay->move(0, 50);
    setWordWrap(false);
    // The table filters its own events, so key presses made while something is selected reach
    // moveSelection before QTableWidget handles them.
    installEventFilter(this);
    setFocusPolicy(Qt::ClickFocus);
    // Owned by the table; it is attached to columns only through setTextDelegateForColumn.
    m_textDelegate = new vekTextItem(this);
    // Every move of the scroll bar checks whether waiting rows should be delivered.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &VekTableWidget::slot_change_scroll);
    // Hover signals exist only when asked for at construction; without mouse tracking, cellEntered
    // is emitted only while a mouse button is held.
    if (m_hoverTracking) {
        m_hoverRow = -1;
        setMouseTracking(true);
        viewport()->setMouseTracking(true);
        connect(this, &QTableWidget::cellEntered, this, &VekTableWidget::slot_cell_entered);
    }
}

void VekTableWidget::setEmptyText(const QString &text)
{
    m_emptyOverlay->setText(text);
}

QString VekTableWidget::emptyText() const
{
    return m_emptyOverlay->text();
}

bool VekTableWidget::isEmptyTextShown() const
{
    return !m_emptyOverlay->isHidden();
}

void VekTableWidget::setTableRowCount(int rows)
{
    setRowCount(rows);
    // The rows are new ones: the row under the mouse is reported afresh, even
    // when it has the number of the row that was there before.
    m_hoverRow = -1;
    // For example, setTableRowCount(0) shows the overlay and any positive count hides it; removing
    // rows by other means leaves the overlay as it was.
    m_emptyOverlay->setVisible(rows == 0);
}

void VekTableWidget::insertTableRow(int row)
{
    insertRow(row);
    // An insertion always leaves at least one row, so the overlay is hidden.
    m_emptyOverlay->hide();
}

void VekTableWidget::setTextDelegateForColumn(int column)
{
    setItemDelegateForColumn(column, m_textDelegate);
}

Qt::SortOrder VekTableWidget::sortOrder() const
{
    return horizontalHeader()->sortIndicatorOrder();
}

bool VekTableWidget::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses made while something is selected are taken over; the return value of
    // moveSelection decides whether the event stops here.
    if (watched == this && event->type() == QEvent::KeyPress && !selectedItems().isEmpty())
        return moveSelection(static_cast<QKeyEvent *>(event)->key());
    return QTableWidget::eventFilter(watched, event);
}

// Moves the selection from the first selected item's row; true for the four
// keys it handles, even when the selection is already at the edge.
bool VekTableWidget::moveSelection(int key)
{
    // The first selected item decides the starting row, whatever else is selected.
    const int row = selectedItems().first()->row();
    const int last = rowCount() - 1;
    // The number of rows that fit, rounded, less one. For a 330-pixel table with a header minimum
    // of 30 and rows of 30 pixels: 300/30 + 0.5 - 1 = 9.5, which truncates to 9.
    const int visibleRows = int((height() - horizontalHeader()->minimumHeight())
                                    / double(verticalHeader()->defaultSectionSize())
                                + 0.5 - 1);
    switch (key) {
    case Qt::Key_Up:
        if (row > 0)
            selectRow(row - 1);
        return true;
    case Qt::Key_Down:
        if (row < last)
            selectRow(row + 1);
        return true;
    case Qt::Key_PageUp:
        // Clamped to the first row: from row 4 with 9 visible rows, Page Up selects row 0.
        if (row > 0)
            selectRow(qMax(row - visibleRows, 0));
        return true;
    case Qt::Key_PageDown:
        // Clamped to the last row in the same way.
        if (row < last)
            selectRow(qMin(row + visibleRows, last));
        return true;
    default:
        return false;
    }
}

void VekTableWidget::keyPressEvent(QKeyEvent *)
{
    // The table has no keyboard behaviour beyond the selection moves above.
}

void VekTableWidget::slot_cell_entered(int row, int)
{
    // cellEntered repeats for each cell of the same row; only a change of row is reported.
    if (row == m_hoverRow)
        return;
    // The enter signal for the new row goes out before the leave signal for the old row.
    emit sign_mouse_enter(row);
    if (m_hoverRow >= 0) {
        qDebug().noquote() << QStringLiteral("out(row=%1)").arg(m_hoverRow);
        emit sign_mouse_leave(m_hoverRow);
    }
    m_hoverRow = row;
    qDebug().noquote() << QStringLiteral("in(row=%1)").arg(row);
}

void VekTableWidget::leaveEvent(QEvent *event)
{
    QTableWidget::leaveEvent(event);
    if (!m_hoverTracking)
        return;
    if (m_hoverRow >= 0) {
        qDebug().noquote() << QStringLiteral("out(row=%1)").arg(m_hoverRow);
        emit sign_mouse_leave(m_hoverRow);
    }
    // -1 means no row is hovered, so the next cellEntered is reported for any row.
    m_hoverRow = -1;
}

// A scroll area hears of its viewport's resizes here: the widths are the viewport's.
void VekTableWidget::resizeEvent(QResizeEvent *event)
{
    // The overlay follows the viewport width at a fixed height of 50.
    const int newWidth = event->size().width();
    m_emptyOverlay->resize(newWidth, 50);
    int oldWidth = event->oldSize().width();
    // Qt gives -1 as the old width on a first resize. When a reference width has been set, that
    // width is used as the old one; otherwise the columns are left to the base handling.
    if (oldWidth == -1) {
        if (m_referenceWidth == -1) {
            QTableWidget::resizeEvent(event);
            return;
        }
        oldWidth = m_referenceWidth;
    }
    // Recorded so that a later resize without an old size scales from this width.
    m_referenceWidth = newWidth;

    // The last column is left to the header; the others keep their share.
    QList<int> widths;
    // The widths are read before the base handling runs, so the ratios use the widths the columns
    // had at the old width.
    for (int column = 0; column < columnCount() - 1; ++column)
        widths.append(columnWidth(column));
    QTableWidget::resizeEvent(event);
    if (oldWidth <= 0)
        return; // no share to keep
    for (int column = 0; column < widths.size(); ++column)
        setColumnWidth(column, int(std::floor(double(newWidth) * widths.at(column) / oldWidth + 0.5)));
}

void VekTableWidget::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    // Only drags that carry at least one URL are considered.
    if (!data->hasFormat(QStringLiteral("text/uri-list")) || data->urls().isEmpty()) {
        event->ignore();
        return;
    }
    const QList<QUrl> urls = data->urls();
    // The drag is accepted as soon as one URL is not a directory; a drag of directories alone
    // reaches no accept call.
    for (const QUrl &url : urls) {
        if (!QFileInfo(url.toLocalFile()).isDir()) {
            event->acceptProposedAction();
            return;
        }
    }
}

void VekTableWidget::dragMoveEvent(QDragMoveEvent *event)
{
    qDebug("drag moved");
    // Every move is accepted whatever the position; the drag was already filtered on enter.
    event->acceptProposedAction();
}

void VekTableWidget::dropEvent(QDropEvent *event)
{
    QStringList readable;
    QStringList unreadable;
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl &url : urls) {
        const QFileInfo file(url.toLocalFile());
        // Directories are skipped, and each remaining path is sorted by whether it can be read.
        if (file.isDir())
            continue;
        if (file.isReadable())
            readable.append(file.filePath());
        else
            unreadable.append(file.filePath());
    }
    // Nothing is emitted when every dropped URL was a directory.
    if (!readable.isEmpty() || !unreadable.isEmpty())
        emit sign_upload_filelist(readable, unreadable);
}

bool VekTableWidget::startPaging(int startPage, int pageSize, const QString &query, void *context,
                                 FetchCallback fetch, DeliverCallback deliver, ReleaseCallback release)
{
    // Replaces the settings of any earlier feed; rows still waiting from that feed stay in
    // m_pendingRows and go out with the new deliver callback.
    m_pageNumber = startPage;
    m_pageSize = pageSize;
    m_query = query;
    m_pagingContext = context;
    m_fetch = std::move(fetch);
    m_deliver = std::move(deliver);
    m_release = std::move(release);
    stopPagingTimer();
    // State 1 means fetching. fetchNextPage moves the state to 2 after the last page or to 3 on
    // stop, and resetPaging returns it to 0.
    m_pagingState = 1;
    // The timer id also serves as the running flag, with 0 meaning no timer.
    m_pagingTimerId = startTimer(m_pagingIntervalMs, Qt::CoarseTimer);
    return true;
}

void VekTableWidget::resetPaging()
{
    // With the fetch callback cleared, a late tick does nothing.
    m_fetch = nullptr;
    m_pagingState = 0;
    m_pageNumber = 0;
    m_query.clear();
    stopPagingTimer();
    // The list is copied and cleared before any release, so a release callback sees no waiting
    // rows.
    const QList<void *> rows = m_pendingRows;
    m_pendingRows.clear();
    // m_release is kept, so the rows of a reset feed are released with the last release callback
    // given.
    if (m_release) {
        for (void *row : rows)
            m_release(row);
    }
}

void VekTableWidget::stopPagingTimer()
{
    if (m_pagingTimerId != 0) {
        killTimer(m_pagingTimerId);
        m_pagingTimerId = 0;
    }
}

void VekTableWidget::timerEvent(QTimerEvent *event)
{
    // Ticks of other timers go to the base class.
    if (event->timerId() != m_pagingTimerId || m_pagingTimerId == 0) {
        QTableWidget::timerEvent(event);
        return;
    }
    // A tick fetches only while no fetched rows wait, so a new page is fetched only after the
    // previous one has been delivered.
    if (m_pagingState == 1 && m_pendingRows.isEmpty() && m_fetch)
        fetchNextPage();
}

void VekTableWidget::fetchNextPage()
{
    // The page number is advanced before the call: startPaging(0, ...) makes the first fetch ask
    // for page 1.
    ++m_pageNumber;
    const PageFetchResult result = m_fetch(m_pageNumber, m_pageSize, m_query);
    if (!result.query.isEmpty())
        m_query = result.query;
    // The rows are kept even on stop; in state 3, slot_change_scroll no longer delivers them, and
    // they wait until resetPaging releases them.
    m_pendingRows.append(result.rows);
    if (result.stop) {
        m_pagingState = 3;
        stopPagingTimer();
        return;
    }
    if (result.lastPage) {
        m_pagingState = 2;
        stopPagingTimer();
    }
    // A scroll past 90 percent that found no rows waiting set m_waiting; the fresh page is
    // delivered now instead of at the next scroll.
    if (m_waiting) {
        deliverPending();
        m_waiting = false;
    }
}

void VekTableWidget::deliverPending()
{
    // Copied and cleared first, so rows handed to deliver are never delivered twice.
    const QList<void *> rows = m_pendingRows;
    m_pendingRows.clear();
    m_deliver(m_pagingContext, rows);
    if (m_release) {
        // Each delivered row is released after deliver returns, so deliver must not keep the
        // pointers.
        for (void *row : rows)
            m_release(row);
    }
}

void VekTableWidget::slot_change_scroll(int i)
{
    const int maximum = verticalScrollBar()->maximum();
    // Returns while a delivery is already awaited, when nothing can scroll, or at 90 percent and
    // below. With a maximum of 500, values up to 454 return here and 455 (91 percent) goes on; the
    // 64-bit product keeps i * 100 from overflowing.
    if (m_waiting || maximum <= 0 || qint64(i) * 100 / maximum <= 90)
        return;
    // State 2 still delivers, so the rows of the last page reach the table after fetching has
    // stopped.
    if ((m_pagingState != 1 && m_pagingState != 2) || !m_pagingContext || !m_deliver)
        return;
    // With no rows waiting, m_waiting stays true until fetchNextPage brings rows and delivers
    // them.
    m_waiting = true;
    if (!m_pendingRows.isEmpty()) {
        deliverPending();
        m_waiting = false;
    }
}
