/*
 * A frameless, translucent dialog base. DialogChrome supplies the title bar, its buttons, dragging
 * and the wait overlay, and this class forwards to it. Paint draws the shadow and the panels.
 * initOnce connects the buttons and calls the subclass's initUi once, before the first exec or
 * show. Every live dialog sits in baseDialogRegistry, which the static methods walk.
 */
#include "view/basedialog.h"

#include "mgr/defaults.h"
#include "mgr/vekconfig.h"
#include "view/baseuiwidget/cbutton.h"

#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {
const int fullTitleBarHeight = 36;
}

BaseDialog::BaseDialog(QWidget *parent, bool hasTitleBar)
    : QDialog(parent),
      m_scale(displayScale),
      m_chrome(this, hasTitleBar ? fullTitleBarHeight : 0, QMargins(9, 7, 9, 11), tr("Title Name"))
{
    setWindowIcon(QIcon(QStringLiteral(":/oem_icon/appicon.png")));
    // Keeps the dialog type, so that a dialog given a parent stays a window of its own.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // Lets the painted shadow's corners stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    // Removed again in the destructor, so the static walks reach only dialogs that still exist.
    baseDialogRegistry.insert(this, this);
}

BaseDialog::~BaseDialog()
{
    baseDialogRegistry.remove(this);
}

void BaseDialog::setTitle(const QString &title)
{
    m_chrome.setTitle(title);
}

void BaseDialog::setMinimizeMode(bool on)
{
    m_chrome.setMinimizeMode(on);
}

void BaseDialog::initOnce()
{
    if (m_built)
        return;
    // Marked first: initUi may run an event loop that shows the dialog again.
    m_built = true;
    // Connected here rather than in the constructor. m_built makes sure each connection is made
    // once.
    connect(m_chrome.closeButton(), &C_Button::clicked, this, &BaseDialog::slot_close);
    connect(m_chrome.minimizeButton(), &C_Button::clicked, this, &BaseDialog::slot_small);
    initUi();
}

int BaseDialog::exec()
{
    initOnce();
    activateWindow();
    return QDialog::exec();
}

void BaseDialog::show()
{
    initOnce();
    activateWindow();
    QWidget::show();
}

void BaseDialog::slot_close()
{
    // While close is blocked, the close button does nothing.
    if (!m_closeBlocked)
        reject();
}

void BaseDialog::slot_small()
{
    showMinimized();
}

void BaseDialog::showWaiting(const QString &text)
{
    m_chrome.showWaiting(text);
}

void BaseDialog::hideWaiting()
{
    m_chrome.hideWaiting();
}

void BaseDialog::rejectOthers(BaseDialog *keep)
{
    // The keys are copied because a reject can destroy dialogs and take them out of the registry.
    // Contains checks again for any that went away during the walk.
    const QList<BaseDialog *> dialogs = baseDialogRegistry.keys();
    for (BaseDialog *dialog : dialogs) {
        if (dialog != keep && baseDialogRegistry.contains(dialog))
            dialog->reject();
    }
}

void BaseDialog::activateAll()
{
    const QList<BaseDialog *> dialogs = baseDialogRegistry.keys();
    for (BaseDialog *dialog : dialogs)
        dialog->activateWindow();
}

void BaseDialog::mousePressEvent(QMouseEvent *event)
{
    m_chrome.press(*event);
}

void BaseDialog::mouseMoveEvent(QMouseEvent *event)
{
    m_chrome.move(*event);
}

void BaseDialog::mouseReleaseEvent(QMouseEvent *)
{
    m_chrome.release();
}

void BaseDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    m_chrome.fitOverlay(width(), height());
}

void BaseDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int h = height();
    const int t = m_chrome.titleBarHeight();

    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < 9; ++i) {
        const int inset = 9 - i;
        // Nine outlines step in from inset 9 to inset 1, and their alpha falls as the sqrt of i.
        // Inset 9 gets 150, inset 1 gets 150 − 50·√8 ≈ 8, so the shadow fades outward.
        painter.setPen(QColor(170, 170, 170, int(150 - 50 * std::sqrt(double(i)))));
        painter.drawRoundedRect(QRect(inset, inset, w - 2 * inset, h - 2 * inset), 4, 4);
    }
    // With no title bar t is 0, so this fills nothing and the separator sits at y 7.
    painter.fillRect(QRect(9, 7, w - 18, t), QColor(82, 144, 245));
    painter.fillRect(QRect(9, t + 7, w - 18, 1), QColor(221, 221, 221));
    painter.fillRect(QRect(9, t + 8, w - 18, h - t - 19), Qt::white);
}
