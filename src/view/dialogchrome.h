#pragma once
// What both dialog bases put around their content: the grid with the title
// label, the close and minimise buttons in its first row and the central
// widget below, dragging by the title bar, and the counted wait overlay.

#include <QMargins>
#include <QPoint>
#include <QString>

class C_Button;
class CWaitWidget;
class QGridLayout;
class QLabel;
class QMouseEvent;
class QWidget;

class DialogChrome
{
public:
    // Installs the grid on window; titleBarHeight 0 leaves the title bar out.
    DialogChrome(QWidget *window, int titleBarHeight, const QMargins &margins,
                 const QString &defaultTitle);

    QWidget *centralWidget() const { return m_centralWidget; }
    C_Button *closeButton() const { return m_closeButton; }
    C_Button *minimizeButton() const { return m_minimizeButton; }
    int titleBarHeight() const { return m_titleBarHeight; }

    void setTitle(const QString &title);
    void setMinimizeMode(bool on);

    // A press at most titleBarHeight from the top starts a drag.
    void press(const QMouseEvent &event);
    void move(const QMouseEvent &event);
    void release();

    // Each showWaiting needs one hideWaiting before the overlay goes away.
    void showWaiting(const QString &text);
    void hideWaiting();
    // Shows text on an overlay that exists, leaving the count alone.
    void showWaitingText(const QString &text);
    // Keeps the overlay over the content of a window of that size.
    void fitOverlay(int windowWidth, int windowHeight);

private:
    QWidget *m_window;
    const int m_titleBarHeight;
    QGridLayout *m_grid;
    QLabel *m_titleLabel;
    C_Button *m_closeButton;
    C_Button *m_minimizeButton;
    QWidget *m_centralWidget;
    bool m_dragging = false;
    QPoint m_dragOffset;
    CWaitWidget *m_waitWidget = nullptr;
    int m_waitCount = 0;
};
