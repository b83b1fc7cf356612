#pragma once
// The icon and the text of a synchronisation-mode cell. The text reads
// "on:seconds[:mandatory]": "1:3600:1" is drawn as Timing[60Minutes/Mandatory],
// "1:0" as Real Time; a mode that is off is drawn in gray.

#include <QIcon>
#include <QMetaType>
#include <QString>

class QPainter;
class QStyleOptionViewItem;

struct D_vekImgItem_Data
{
    D_vekImgItem_Data() = default;
    D_vekImgItem_Data(const QIcon &icon, const QString &text);

    // Registers the type with Qt's meta-type system once.
    static void registerMetaType();

    bool operator<(const D_vekImgItem_Data &other) const { return text < other.text; }
    // The label drawn for text; empty when text has fewer than two ":"-parts.
    static QString modeLabel(const QString &text);

    void paint(QPainter *painter, const QStyleOptionViewItem &option) const;

    QIcon icon;
    QString text;
};

Q_DECLARE_METATYPE(D_vekImgItem_Data)
