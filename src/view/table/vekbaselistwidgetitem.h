#pragma once
// A table item that sorts by a group first, then by the kind of its column:
// sizes as numbers, or a sort text in pinyin order.

#include "view/table/itemroles.h"

#include <QIcon>
#include <QTableWidgetItem>

class vekBaseListWidgetItem : public QTableWidgetItem
{
public:
    enum SortKind { DefaultKind = 0, SizeKind = 2, SortTextKind = 4, SortText5Kind = 5 };
    static constexpr int noGroup = 7777;

    vekBaseListWidgetItem();
    explicit vekBaseListWidgetItem(const QString &text, int type = Type);
    vekBaseListWidgetItem(int group, const QString &text, int type = Type);
    vekBaseListWidgetItem(int group, SortKind kind, const QString &text, int type = Type);
    vekBaseListWidgetItem(SortKind kind, const QString &text, int type = Type);
    vekBaseListWidgetItem(const QIcon &icon, const QString &text, int type = Type);

    void setDisplayText(const QString &text);

    bool operator<(const QTableWidgetItem &other) const override;

private:
    void setSortRoles(int group, int kind);
};
