/*
 * Implements a frameless popup dialog base. A DialogChrome member handles the title bar, content
 * area, dragging and wait overlay, and this class paints the flat background and edges. The
 * subclass's controls are built lazily: show() calls initOnce(), which wires the chrome's close
 * and minimize buttons to slot_close and slot_small and then runs initUi() once. Each instance
 * adds itself to baseDialog2Registry when constructed and removes itself when destroyed, so
 * hideOthers can reach every live dialog.
 */
#include "view/basedialog2.h"

#include "mgr/defaults.h"
#include "view/baseuiwidget/cbutton.h"

#include <QIcon>
#include <QMouseEvent>
#include <QPainter>

namespace {
const int titleBarHeight = 40;
}

// Without a title bar the chrome gets height 0, so paintEvent's blue strip is empty and the grey
// separator lands on row 0.
BaseDialog2::BaseDialog2(QWidget *parent, bool hasTitleBar)
    : QWidget(parent),
      m_scale(displayScale),
      m_chrome(this, hasTitleBar ? titleBarHeight : 0, QMargins(), tr("Title Name"))
{
    setWindowIcon(QIcon(QStringLiteral(":/oem_icon/appicon.png")));
    // As a popup, Qt closes the window when the user clicks outside it.
    setWindowFlags(Qt::Popup);
    setAttribute(Qt::WA_TranslucentBackground);
    baseDialog2Registry.insert(this, this);
}

BaseDialog2::~BaseDialog2()
{
    baseDialog2Registry.remove(this);
}

void BaseDialog2::setTitle(const QString &title)
{
    m_chrome.setTitle(title);
}

void BaseDialog2::setMinimizeMode(bool on)
{
    m_chrome.setMinimizeMode(on);
}

void BaseDialog2::initOnce()
{
    // Guards initUi and the connections, so showing the dialog again neither rebuilds controls nor
    // connects the buttons twice.
    if (m_built)
        return;
    m_built = true;
    connect(m_chrome.closeButton(), &C_Button::clicked, this, &BaseDialog2::slot_close);
    connect(m_chrome.minimizeButton(), &C_Button::clicked, this, &BaseDialog2::slot_small);
    initUi();
}

void BaseDialog2::show()
{
    initOnce();
    QWidget::show();
}

void BaseDialog2::slot_close()
{
    if (!m_closeBlocked)
        hide();
}

void BaseDialog2::slot_small()
{
    showMinimized();
}

void BaseDialog2::showWaiting(const QString &text)
{
    m_chrome.showWaiting(text);
}

void BaseDialog2::hideWaiting()
{
    m_chrome.hideWaiting();
}

void BaseDialog2::showWaitingText(const QString &text)
{
    m_chrome.showWaitingText(text);
}

void BaseDialog2::hideOthers(BaseDialog2 *keep)
{
    // The keys are copied first so that hiding a dialog cannot disturb the loop. contains() then
    // skips any dialog that left the registry during the loop.
    const QList<BaseDialog2 *> dialogs = baseDialog2Registry.keys();
    for (BaseDialog2 *dialog : dialogs) {
        if (dialog != keep && baseDialog2Registry.contains(dialog))
            dialog->hide();
    }
}

void BaseDialog2::mousePressEvent(QMouseEvent *event)
{
    m_chrome.press(*event);
    QWidget::mousePressEvent(event);
}

void BaseDialog2::mouseMoveEvent(QMouseEvent *event)
{
    m_chrome.move(*event);
    QWidget::mouseMoveEvent(event);
}

void BaseDialog2::mouseReleaseEvent(QMouseEvent *event)
{
    m_chrome.release();
    QWidget::mouseReleaseEvent(event);
}

void BaseDialog2::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Runs after the base handler so that width() and height() already hold the new size.
    m_chrome.fitOverlay(width(), height());
}

void BaseDialog2::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int h = height();
    const int t = m_chrome.titleBarHeight();
    // The title bar is blue, then a one-pixel grey separator sits at row t, and white fills the
    // rest. For h = 300 and t = 40, the white covers rows 41 to 299.
    painter.fillRect(QRect(0, 0, w, t), QColor(82, 144, 245));
    painter.fillRect(QRect(0, t, w, 1), QColor(221, 221, 221));
    painter.fillRect(QRect(0, t + 1, w, h - t - 1), Qt::white);
    // The last row and column, so that the bottom and right edges show.
    painter.setPen(QColor(170, 170, 170, 186));
    // The side lines start at row t, so the edges never cross the blue title bar.
    painter.drawLine(0, t, 0, h - 1);
    painter.drawLine(0, h - 1, w - 1, h - 1);
    painter.drawLine(w - 1, t, w - 1, h - 1);
}
