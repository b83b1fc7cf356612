/*
 * Paints one or two icons in a history cell and turns a left-button release on an icon into
 * sign_delege_clicked. paint and editorEvent both ask iconRect where each icon lies, so what is
 * drawn and what is clickable stay in the same place. The icon pixmaps are built once and shared.
 */
#include "view/table/ivekhistorybuttondelegate.h"

#include "mgr/defaults.h"
#include "view/kitresources.h"
#include "view/table/itemroles.h"
#include "view/table/vektextitem.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

const int iconShift = 18;

struct HistoryIcons
{
    QPixmap download;
    QPixmap view;
};

// Loaded by the first delegate and shared by all.
const HistoryIcons &historyIcons()
{
    // The lambda runs once, on the first call; initKitResources comes first so the resource paths
    // can be read when the pixmaps are made.
    static const HistoryIcons *const icons = [] {
        initKitResources();
        return new HistoryIcons{
            QIcon(QStringLiteral(":/button/download2.png")).pixmap(historyIconSize),
            QIcon(QStringLiteral(":/image_new/share/menu_view.png")).pixmap(historyIconSize)};
    }();
    return *icons;
}

} // namespace

I_vekHistoryButton_Delegate::I_vekHistoryButton_Delegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
    // Loads the shared icons when the delegate is made, before the first paint.
    historyIcons();
}

QRect I_vekHistoryButton_Delegate::iconRect(const QRect &cell, int cellType, Action action)
{
    const QRect centred(QPoint(cell.x() + (cell.width() - historyIconSize.width()) / 2,
                               cell.y() + (cell.height() - historyIconSize.height()) / 2),
                        historyIconSize);
    // If historyIconSize were 16 wide, a 100-wide cell at x 0 would centre the icon at x 42. With
    // cellType 3 the download icon moves to 24 and the view icon to 60, side by side.
    if (action == DownloadAction) {
        if (cellType == 1)
            return centred;
        if (cellType == 3)
            return centred.translated(-iconShift, 0);
    } else {
        if (cellType == 2)
            return centred;
        if (cellType == 3)
            return centred.translated(iconShift, 0);
    }
    // Any other display value, or the other action for 1 or 2, gives an empty rect, which paint
    // skips and which contains no point.
    return QRect();
}

void I_vekHistoryButton_Delegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    vekTextItem::fillBackground(painter, option);
    const int cellType = index.data(Qt::DisplayRole).toInt();
    const QRect download = iconRect(option.rect, cellType, DownloadAction);
    const QRect view = iconRect(option.rect, cellType, ViewAction);
    if (!download.isEmpty())
        painter->drawPixmap(download, historyIcons().download);
    if (!view.isEmpty())
        painter->drawPixmap(view, historyIcons().view);
}

bool I_vekHistoryButton_Delegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                              const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const int cellType = index.data(Qt::DisplayRole).toInt();
        const QString data = index.data(ActionDataRole).toString();
        if (mouse->button() == Qt::LeftButton) {
            if (iconRect(option.rect, cellType, DownloadAction).contains(mouse->pos())) {
                emit sign_delege_clicked(DownloadAction, data);
                // A click on an icon is reported and the base handler is not run; other events,
                // and clicks beside the icons, go to the base.
                return false;
            }
            if (iconRect(option.rect, cellType, ViewAction).contains(mouse->pos())) {
                emit sign_delege_clicked(ViewAction, data);
                return false;
            }
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
