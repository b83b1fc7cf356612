/*
 * Shared helpers for the kit's label buttons: rounding a size by the display scale and drawing the
 * red count badge.
 */
#include "view/baseuiwidget/basebutton.h"

#include "mgr/defaults.h"

#include <QPainter>
#include <QRect>

QSize BaseButton::scaledSize(int width, int height)
{
    // Adding 0.5 before truncating rounds to nearest: 75 at scale 1.25 gives 93.75, which becomes
    // 94.
    return QSize(int(width * displayScale + 0.5), int(height * displayScale + 0.5));
}

void BaseButton::paintCount(QPainter &painter, const QRect &circle)
{
    if (m_count <= 0)
        return;
    // Clamping keeps the badge to two digits.
    m_count = qMin(m_count, 99);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::red);
    painter.drawEllipse(circle);
    painter.setPen(Qt::white);
    painter.drawText(circle, Qt::AlignCenter, QString::number(m_count));
}
