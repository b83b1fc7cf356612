/*
 * Holds the icon and mode text of a cell and registers the type so it can travel in a QVariant. It
 * also turns the mode text into a label and paints the icon and label into the cell rect.
 */
#include "view/table/dvekimgitemdata.h"

#include "view/table/vektextitem.h"

#include <QObject>
#include <QPainter>
#include <QStringList>
#include <QStyleOptionViewItem>

D_vekImgItem_Data::D_vekImgItem_Data(const QIcon &icon, const QString &text)
    : icon(icon), text(text)
{
}

void D_vekImgItem_Data::registerMetaType()
{
    // The static local makes qRegisterMetaType run only on the first call, however often
    // registerMetaType is called.
    static const int id = qRegisterMetaType<D_vekImgItem_Data>("D_vekImgItem_Data");
    Q_UNUSED(id)
}

QString D_vekImgItem_Data::modeLabel(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 2)
        return QString();
    const int seconds = parts.at(1).toInt();
    // A missing third part counts as mandatory, so "1:3600" reads like "1:3600:1". A seconds part
    // that is not a number gives 0 and so Real Time.
    const int mandatory = parts.size() >= 3 ? parts.at(2).toInt() : 1;
    if (seconds <= 0)
        return QObject::tr("Real Time");
    const QString mandatoryText = mandatory != 0 ? QStringLiteral("/%1").arg(QObject::tr("Mandatory")) : QString();
    // Minutes use integer division: 90 seconds is drawn as Timing[1Minutes/Mandatory].
    return QStringLiteral("%1[%2%3%4]").arg(QObject::tr("Timing"), QString::number(seconds / 60), QObject::tr("Minutes"),
                                            mandatoryText);
}

void D_vekImgItem_Data::paint(QPainter *painter, const QStyleOptionViewItem &option) const
{
    const QRect cell = option.rect;
    const int top = cell.y() + (cell.height() - 30) / 2;
    const QRect iconBox(cell.x(), top, 20, 30);
    const QRect textBox(cell.x() + 25, top, cell.width() - 30, 30);

    vekTextItem::fillBackground(painter, option);
    const QPixmap pixmap = icon.pixmap(20, 20);
    painter->drawPixmap(iconBox.x() + (iconBox.width() - pixmap.width()) / 2,
                        iconBox.y() + (iconBox.height() - pixmap.height()) / 2, pixmap);

    const QString label = modeLabel(text);
    if (label.isEmpty())
        return;
    // Only a first part of exactly "1" counts as on; anything else, such as "0:60", draws the
    // label in gray.
    const bool on = text.split(QLatin1Char(':')).first() == QLatin1String("1");
    painter->save();
    if (!on)
        painter->setPen(QColor(Qt::gray));
    painter->drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(label, Qt::ElideRight, textBox.width()));
    painter->restore();
}
