/*
 * Paints a cell's background, then its display text cut to the cell's width with an ellipsis on
 * the right, using the alignment from the style option. fillBackground is static so that other
 * delegates can paint the same background.
 */
#include "view/table/vektextitem.h"

#include <QPainter>

vekTextItem::vekTextItem(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void vekTextItem::fillBackground(QPainter *painter, const QStyleOptionViewItem &option)
{
    if (option.state & QStyle::State_Selected) {
        QBrush selection = option.palette.highlight();
        // Only the colour of the highlight brush is replaced; its style is kept.
        selection.setColor(QColor(184, 217, 250));
        painter->fillRect(option.rect, selection);
    } else {
        painter->fillRect(option.rect, option.backgroundBrush);
    }
}

void vekTextItem::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem cell(option);
    // Fills the copied option with the index's state, alignment and background before painting.
    initStyleOption(&cell, index);
    const QString text = index.data(Qt::DisplayRole).toString();
    fillBackground(painter, cell);
    const QString shown = painter->fontMetrics().elidedText(text, Qt::ElideRight, cell.rect.width());
    painter->drawText(cell.rect, int(cell.displayAlignment), shown);
}
