/*
 * Table items that keep a group and a sort kind in their data, set by the constructors, and
 * compare by them in operator<, which QTableWidget uses when sorting a column.
 */
#include "view/table/vekbaselistwidgetitem.h"

#include "mgr/pinyin.h"
#include "utils/display-utils.h"

// The default and the icon constructors set no sort roles, so their group reads as 0 and sorts
// before items with noGroup (7777). Their kind also reads as 0, which gives the default
// comparison.
vekBaseListWidgetItem::vekBaseListWidgetItem() = default;

vekBaseListWidgetItem::vekBaseListWidgetItem(const QString &text, int type)
    : QTableWidgetItem(text, type)
{
    setSortRoles(noGroup, DefaultKind);
}

vekBaseListWidgetItem::vekBaseListWidgetItem(int group, const QString &text, int type)
    : QTableWidgetItem(text, type)
{
    setSortRoles(group, DefaultKind);
}

vekBaseListWidgetItem::vekBaseListWidgetItem(int group, SortKind kind, const QString &text, int type)
    : QTableWidgetItem(text, type)
{
    setSortRoles(group, kind);
}

vekBaseListWidgetItem::vekBaseListWidgetItem(SortKind kind, const QString &text, int type)
    : QTableWidgetItem(text, type)
{
    setSortRoles(noGroup, kind);
}

vekBaseListWidgetItem::vekBaseListWidgetItem(const QIcon &icon, const QString &text, int type)
    : QTableWidgetItem(icon, text, type)
{
}

void vekBaseListWidgetItem::setSortRoles(int group, int kind)
{
    setData(SortGroupRole, group);
    setData(SortKindRole, kind);
}

void vekBaseListWidgetItem::setDisplayText(const QString &text)
{
    setData(Qt::DisplayRole, text);
}

bool vekBaseListWidgetItem::operator<(const QTableWidgetItem &other) const
{
    const int group = data(SortGroupRole).toInt();
    const int otherGroup = other.data(SortGroupRole).toInt();
    // Groups decide first: group 1 is less than group 7777 whatever the two texts are.
    if (group != otherGroup)
        return group < otherGroup;
    // The other item's kind decides, as the column's items all share one.
    switch (other.data(SortKindRole).toInt()) {
    case SizeKind:
        // Compares the values parseSizeText gives for the two texts, not the texts themselves.
        return parseSizeText(text()) < parseSizeText(other.text());
    case SortTextKind:
        return pinyinLessThan(data(SortText4Role).toString(), other.data(SortText4Role).toString());
    case SortText5Kind:
        return pinyinLessThan(data(SortText5Role).toString(), other.data(SortText5Role).toString());
    default:
        return QTableWidgetItem::operator<(other);
    }
}
