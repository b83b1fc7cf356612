#pragma once
// The dialog base's twin on a plain popup widget: the same title bar, content
// widget, dragging and wait overlay, painted flat with thin edges, and hidden
// rather than rejected when closed.

#include "view/dialogchrome.h"

#include <QWidget>

class BaseDialog2 : public QWidget
{
    Q_OBJECT
public:
    explicit BaseDialog2(QWidget *parent = nullptr, bool hasTitleBar = true);
    ~BaseDialog2() override;

    void setTitle(const QString &title);
    void setMinimizeMode(bool on);
    // Builds the subclass's controls the first time; later calls do nothing.
    void initOnce();
    void showWaiting(const QString &text);
    void hideWaiting();
    // Changes the text of a shown overlay without counting.
    void showWaitingText(const QString &text);
    void setCloseBlocked(bool blocked) { m_closeBlocked = blocked; }
    bool isCloseBlocked() const { return m_closeBlocked; }

    static void hideOthers(BaseDialog2 *keep);

public slots:
    void slot_close();
    void slot_small();
    void show();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    // Creates the controls inside centralWidget(); runs once.
    virtual bool initUi() = 0;

    QWidget *centralWidget() const { return m_chrome.centralWidget(); }
    double scale() const { return m_scale; }

private:
    bool m_closeBlocked = false;
    const double m_scale;
    DialogChrome m_chrome;
    bool m_built = false;
};
