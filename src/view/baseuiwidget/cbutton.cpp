/*
 * Implements an image button on a QLabel. setImages loads one pixmap per readable path, and the
 * enter, press, release and leave events switch the shown pixmap through setState. A press
 * followed by a release emits clicked with the button's id, and a leave in between clears the
 * press. A positive count is painted over the bottom-right corner.
 */
#include "view/baseuiwidget/cbutton.h"

#include "mgr/vekconfig.h"

#include <QMouseEvent>
#include <QPainter>

C_Button::C_Button(QWidget *parent)
    : QLabel(parent), BaseButton(-1)
{
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
}

int C_Button::setImages(const QStringList &paths)
{
    m_images.clear();
    // Forget the shown image, so that a new set shows even when the state stays 0.
    m_state = -1;
    clear();
    for (const QString &path : paths) {
        QPixmap image(path);
        if (!image.isNull())
            m_images.append(image);
    }
    if (!m_images.isEmpty())
        setState(Normal);
    return m_images.size();
}

void C_Button::setScaledSize(int width, int height)
{
    resize(scaledSize(width, height));
}

void C_Button::setState(int state)
{
    if (state == m_state)
        return;
    m_state = state;
    // value() returns an empty pixmap for an index with no image rather than failing.
    setPixmap(m_images.value(state));
}

// Events the button does not follow go to QLabel, which leaves them ignored for the parent.
void C_Button::enterEvent(QEvent *event)
{
    if (!m_enabled)
        return QLabel::enterEvent(event);
    // With a single image there is no hover picture, so the normal one stays.
    if (m_images.size() > 1)
        setState(Hover);
}

void C_Button::leaveEvent(QEvent *event)
{
    if (!m_enabled)
        return QLabel::leaveEvent(event);
    m_pressed = false;
    if (!m_images.isEmpty())
        setState(Normal);
}

void C_Button::mousePressEvent(QMouseEvent *event)
{
    if (!m_enabled)
        return QLabel::mousePressEvent(event);
    // The pressed image is used only when a third image loaded.
    if (m_images.size() > 2)
        setState(Pressed);
    m_pressed = true;
}

void C_Button::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_enabled)
        return QLabel::mouseReleaseEvent(event);
    // A release without a press on this button, or after a leave, emits nothing.
    if (!m_pressed)
        return;
    if (!m_images.isEmpty())
        setState(Normal);
    m_pressed = false;
    emit clicked(m_id);
}

void C_Button::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    if (count() <= 0)
        return;
    QPainter painter(this);
    painter.setFont(OrlendConfig::instance()->fontPx10(font()));
    // A 14-pixel badge in the bottom-right corner.
    paintCount(painter, QRect(width() - 14, height() - 14, 14, 14));
}
