#pragma once
// Paints a cell's text elided on the right, with the selection in the
// application's light blue.

#include <QStyledItemDelegate>

class vekTextItem : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit vekTextItem(QObject *parent = nullptr);

    // The cell's background brush, or the light blue selection over the palette's
    // highlight brush; every delegate of the tables fills its cells this way.
    static void fillBackground(QPainter *painter, const QStyleOptionViewItem &option);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
