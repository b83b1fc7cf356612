#pragma once
// Draws a download icon, a view icon or both in a cell whose display value is 1,
// 2 or 3, and reports a left click on either with the cell's ActionDataRole text.

#include <QStyledItemDelegate>

class I_vekHistoryButton_Delegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    enum Action { DownloadAction = 1, ViewAction = 2 };

    explicit I_vekHistoryButton_Delegate(QObject *parent = nullptr);

    // Where the icon of action sits in a cell of rect with that display value;
    // empty when the cell shows no such icon.
    static QRect iconRect(const QRect &cell, int cellType, Action action);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

signals:
    void sign_delege_clicked(int action_id, QString _data);
};
