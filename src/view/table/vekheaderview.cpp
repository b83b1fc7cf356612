/*
 * Paints header sections itself: a white cell with two faint lines along its bottom, the model's
 * header text aligned left in the font OrlendConfig gives, and an up or down arrow after the text
 * of the section the sort indicator is on.
 */
#include "view/table/vekheaderview.h"

#include "mgr/vekconfig.h"
#include "view/kitresources.h"

#include <QFontMetrics>
#include <QPainter>

VekHeaderView::VekHeaderView(int firstSectionIndent, Qt::Orientation orientation, QWidget *parent)
    : QHeaderView(orientation, parent), m_firstSectionIndent(firstSectionIndent)
{
    initKitResources();
    m_upArrow = QPixmap(QStringLiteral(":/button/up_arrow.png"));
    m_downArrow = QPixmap(QStringLiteral(":/button/down_arrow.png"));
}

void VekHeaderView::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    // save and restore keep the pen and font set here from reaching the next section painted.
    painter->save();
    painter->fillRect(rect, Qt::white);
    painter->setPen(Qt::white);
    painter->drawRect(rect);
    painter->setPen(QColor(221, 221, 221, 36));
    painter->drawLine(rect.x(), rect.y() + rect.height(), rect.right(), rect.y() + rect.height());
    painter->drawLine(rect.x(), rect.y() + rect.height() - 1, rect.right(), rect.y() + rect.height() - 1);

    const QString text = model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString()
                                 : QString();
    // Only the first section takes the indent given to the constructor; the others start 2 pixels
    // in.
    const int indent = logicalIndex == 0 ? m_firstSectionIndent : 2;
    const QRect textRect(rect.x() + indent, rect.y(), rect.width() - indent, rect.height());
    const QFont font = OrlendConfig::instance()->fontPx14(painter->font());
    painter->setFont(font);
    painter->setPen(palette().color(QPalette::WindowText));
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);

    if (m_sortArrowShown && isSortIndicatorShown() && sortIndicatorSection() == logicalIndex) {
        const QPixmap &arrow = sortIndicatorOrder() == Qt::AscendingOrder ? m_upArrow : m_downArrow;
        // The arrow sits 6 pixels after the end of the text, measured in the same font that draws
        // it, so it follows the text rather than the section edge.
        const int x = textRect.x() + QFontMetrics(font).horizontalAdvance(text) + 6;
        const int y = textRect.y() + (textRect.height() - arrow.height()) / 2;
        painter->drawPixmap(x, y, arrow);
    }
    painter->restore();
}
