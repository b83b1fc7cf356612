#pragma once
// A cell that shows an icon and a synchronisation-mode text through
// I_vekImgItem_Delegate, which reads both from ImgItemDataRole.

#include "view/table/vekbaselistwidgetitem.h"

class vekImgItem : public vekBaseListWidgetItem
{
public:
    vekImgItem(const QIcon &icon, const QString &text);

    void setIconText(const QIcon &icon, const QString &text);

private:
    QIcon m_icon;
    QString m_text;
};
