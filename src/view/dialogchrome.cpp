/*
 * Builds the frame around a dialog's content: a grid whose first row holds the title label and the
 * close or minimise button, with the central widget spanning all four columns below. press, move
 * and release must come in that order from the window's mouse events to drag the window by its
 * title bar. showWaiting and hideWaiting share a counter, so the wait overlay on the central
 * widget is made on first use and hidden only when every show has been matched.
 */
#include "view/dialogchrome.h"

#include "mgr/vekconfig.h"
#include "view/baseuiwidget/cbutton.h"
#include "view/baseuiwidget/cwaitwidget.h"
#include "view/kitresources.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>

DialogChrome::DialogChrome(QWidget *window, int titleBarHeight, const QMargins &margins,
                           const QString &defaultTitle)
    : m_window(window),
      m_titleBarHeight(titleBarHeight),
      m_grid(new QGridLayout),
      m_titleLabel(new QLabel(window)),
      m_closeButton(new C_Button(window)),
      m_minimizeButton(new C_Button(window)),
      m_centralWidget(new QWidget)
{
    // The kit resources are registered before the close and minimise images are set from them
    // below.
    initKitResources();
    clearGridSpacing(m_grid);
    m_grid->setContentsMargins(margins);
    m_grid->setRowStretch(0, 0);
    m_grid->setRowMinimumHeight(0, m_titleBarHeight);
    m_grid->setRowStretch(1, 1);
    // Column 0 is a fixed 20-pixel lead-in, column 1 takes the spare width for the title, and
    // columns 2 and 3 hold at least 14 pixels each for the buttons.
    m_grid->setColumnStretch(0, 0);
    m_grid->setColumnMinimumWidth(0, 20);
    m_grid->setColumnStretch(1, 1);
    m_grid->setColumnStretch(2, 0);
    m_grid->setColumnMinimumWidth(2, 14);
    m_grid->setColumnStretch(3, 0);
    m_grid->setColumnMinimumWidth(3, 14);
    window->setLayout(m_grid);

    if (m_titleBarHeight > 0) {
        m_titleLabel->setText(defaultTitle);
        m_grid->addWidget(m_titleLabel, 0, 1);
        m_grid->addWidget(m_closeButton, 0, 2);
        // Both buttons share cell (0, 2); setMinimizeMode keeps exactly one of them visible.
        m_grid->addWidget(m_minimizeButton, 0, 2);
    } else {
        m_titleLabel->hide();
        m_closeButton->hide();
    }
    setTextColor(m_titleLabel, 0xFFFFFF);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_minimizeButton->setObjectName(QStringLiteral("minimizeButton"));
    const QString close = QStringLiteral(":/image/close.png");
    const QString minimize = QStringLiteral(":/image/minimize.png");
    m_closeButton->setImages({close, close, close});
    m_minimizeButton->setImages({minimize, minimize, minimize});
    m_minimizeButton->hide();

    m_grid->addWidget(m_centralWidget, 1, 0, 1, 4);
}

void DialogChrome::setTitle(const QString &title)
{
    m_titleLabel->setText(title);
    m_window->setWindowTitle(title);
}

void DialogChrome::setMinimizeMode(bool on)
{
    m_minimizeButton->setVisible(on);
    m_closeButton->setVisible(!on);
}

void DialogChrome::press(const QMouseEvent &event)
{
    if (event.pos().y() <= m_titleBarHeight) {
        // The offset is taken in global coordinates: with the window at (100, 50) and a press at
        // global (130, 60), the offset is (30, 10), and a move to (230, 160) puts the window at
        // (200, 150).
        m_dragOffset = event.globalPos() - m_window->pos();
        m_dragging = true;
    }
}

void DialogChrome::move(const QMouseEvent &event)
{
    if (m_dragging)
        m_window->move(event.globalPos() - m_dragOffset);
}

void DialogChrome::release()
{
    // A window dragged above the screen's top edge could no longer be grabbed.
    if (m_window->y() < 0)
        m_window->move(m_window->x(), 0);
    // A window released at y −20 is moved to y 0, keeping its x.
    m_dragging = false;
}

void DialogChrome::showWaiting(const QString &text)
{
    if (!m_waitWidget)
        m_waitWidget = new CWaitWidget(m_centralWidget);
    ++m_waitCount;
    m_waitWidget->setGeometry(m_centralWidget->rect());
    if (!text.isEmpty())
        m_waitWidget->showText(text);
    m_waitWidget->show();
}

void DialogChrome::hideWaiting()
{
    // A hideWaiting without a matching show leaves the count at 0 instead of going negative; after
    // two shows, one hide keeps the overlay up.
    m_waitCount = qMax(0, m_waitCount - 1);
    if (m_waitCount == 0 && m_waitWidget)
        m_waitWidget->hide();
}

void DialogChrome::showWaitingText(const QString &text)
{
    if (m_waitWidget)
        m_waitWidget->showText(text);
}

void DialogChrome::fitOverlay(int windowWidth, int windowHeight)
{
    if (!m_waitWidget)
        return;
    const QMargins margins = m_grid->contentsMargins();
    // For a 418 × 308 window with no margins and a 36-pixel title bar, the overlay becomes 418 ×
    // 272 at the central widget's origin.
    m_waitWidget->setGeometry(0, 0, windowWidth - margins.left() - margins.right(),
                              windowHeight - m_titleBarHeight - margins.top() - margins.bottom());
}
