/*
 * Paints cells whose ImgItemDataRole value converts to D_vekImgItem_Data by handing a filled-in
 * style option to that value's paint; other cells get the default painting.
 */
#include "view/table/ivekimgitemdelegate.h"

#include "view/table/dvekimgitemdata.h"
#include "view/table/itemroles.h"

I_vekImgItem_Delegate::I_vekImgItem_Delegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void I_vekImgItem_Delegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    const QVariant value = index.data(ImgItemDataRole);
    if (!value.canConvert<D_vekImgItem_Data>()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem cell(option);
    // The copy is filled from the index before the value paints with it.
    initStyleOption(&cell, index);
    value.value<D_vekImgItem_Data>().paint(painter, cell);
}
