#pragma once
// Paints the cells that carry a D_vekImgItem_Data; other cells as usual.

#include <QStyledItemDelegate>

class I_vekImgItem_Delegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit I_vekImgItem_Delegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
