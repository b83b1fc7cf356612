/*
 * Draws the kit's down arrow over a standard combo box after Qt has painted it.
 */
#include "view/baseuiwidget/vekcombobox.h"

#include "view/kitresources.h"

#include <QIcon>
#include <QPainter>

namespace {
const QSize arrowSize(12, 8);
}

Vek_ComboBox::Vek_ComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setMouseTracking(true);
    initKitResources();
    m_arrow = QIcon(QStringLiteral(":/button/down_arrow.png")).pixmap(arrowSize);
}

void Vek_ComboBox::paintEvent(QPaintEvent *event)
{
    QComboBox::paintEvent(event);
    QPainter painter(this);
    // The arrow sits 4 px from the right edge, centred vertically: at height 30 its top is 11.
    painter.drawPixmap(width() - arrowSize.width() - 4, (height() - arrowSize.height()) / 2, m_arrow);
}
