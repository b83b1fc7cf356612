/*
 * Keeps an icon and a text, publishing the text under Qt::DisplayRole and both together as one
 * registered D_vekImgItem_Data value under ImgItemDataRole.
 */
#include "view/table/vekimgitem.h"

#include "view/table/dvekimgitemdata.h"

vekImgItem::vekImgItem(const QIcon &icon, const QString &text)
{
    D_vekImgItem_Data::registerMetaType();
    setIconText(icon, text);
}

void vekImgItem::setIconText(const QIcon &icon, const QString &text)
{
    m_icon = icon;
    m_text = text;
    setData(Qt::DisplayRole, text);
    setData(ImgItemDataRole, QVariant::fromValue(D_vekImgItem_Data(icon, text)));
}
