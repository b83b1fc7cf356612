#include "file/arrival-names.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

bool isFolderEntry(const ListFilesInfo &entry)
{
    return entry.objectType == QLatin1String("dir");
}

QSet<QString> lowerNames(const std::vector<ListFilesInfo> &entries)
{
    QSet<QString> names;
    for (const ListFilesInfo &entry : entries)
        names.insert(entry.name.toLower());
    return names;
}

// "base", a space or not, a number in brackets, and the rest.
bool isNumbered(const QString &given, const QString &base, const QString &rest)
{
    const QRegularExpression form(QStringLiteral("^%1 ?\\(\\d+\\)%2$")
                                      .arg(QRegularExpression::escape(base), QRegularExpression::escape(rest)),
                                  QRegularExpression::CaseInsensitiveOption);
    return form.match(given).hasMatch();
}

} // namespace

bool ArrivalNames::mayBeGivenFor(const QString &given, const QString &wanted)
{
    if (given.compare(wanted, Qt::CaseInsensitive) == 0 || isNumbered(given, wanted, QString()))
        return true;
    // The number may go before the extension, also in a folder's name.
    const int dot = wanted.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && isNumbered(given, wanted.left(dot), wanted.mid(dot));
}

QString ArrivalNames::whyUnknowable(const Listing &before, const QStringList &localNames,
                                    const std::vector<Item> &items, int limit)
{
    if (!before.listed)
        return QStringLiteral("the target folder could not be listed");
    int sending = 0;
    for (const Item &item : items)
        sending += item.onServer ? 1 : 0;
    // A listing cut short may hold neither the names taken nor the new ones.
    const int listed = qMax(before.sent, int(before.entries.size()));
    if (!before.whole || listed + sending >= limit)
        return QStringLiteral("the target folder holds more items than one listing shows");
    const QSet<QString> onServer = lowerNames(before.entries);
    QStringList localOnly;
    for (const QString &name : localNames) {
        if (!onServer.contains(name.toLower()))
            localOnly << name;
    }
    for (const Item &item : items) {
        const bool taken = onServer.contains(item.name.toLower());
        for (const Item &other : items) {
            if (&other == &item)
                continue;
            // Two items whose new names could be each other's cannot be told apart.
            if (item.onServer && taken && mayBeGivenFor(other.name, item.name))
                return QStringLiteral("%1 may arrive under the name of %2").arg(item.name, other.name);
            // A local copy alone keeps its name, which a server item may take first.
            if (!item.onServer && other.onServer && mayBeGivenFor(item.name, other.name))
                return QStringLiteral("%1 may arrive under the name of %2").arg(other.name, item.name);
        }
        if (!item.onServer && (taken || localNames.contains(item.name, Qt::CaseInsensitive)))
            return QStringLiteral("%1 is taken in the target folder").arg(item.name);
        // An item the server puts where a local copy of nothing on the server
        // lies would become that local copy.
        for (const QString &local : qAsConst(localOnly)) {
            const bool reachable = taken ? mayBeGivenFor(local, item.name)
                                         : local.compare(item.name, Qt::CaseInsensitive) == 0;
            if (item.onServer && reachable)
                return QStringLiteral("%1 may arrive as the local item %2").arg(item.name, local);
        }
    }
    return QString();
}

QStringList ArrivalNames::readBack(const Listing &before, const Listing &after, const std::vector<Item> &items)
{
    QStringList names;
    for (const Item &item : items)
        names << (item.onServer ? QString() : item.name);
    if (!before.listed || !after.listed || !after.whole)
        return names;
    QSet<QString> old;
    for (const ListFilesInfo &entry : before.entries)
        old.insert(entry.name);
    std::vector<const ListFilesInfo *> arrived;
    for (const ListFilesInfo &entry : after.entries) {
        if (!old.contains(entry.name))
            arrived.push_back(&entry);
    }
    const auto claim = [&](size_t index, const ListFilesInfo *entry) {
        names[int(index)] = entry->name;
        arrived.erase(std::find(arrived.begin(), arrived.end(), entry));
    };
    // What came that may be the item: of its kind and form, and not another
    // item of the change under that one's own name.
    const auto candidates = [&](size_t index) {
        std::vector<const ListFilesInfo *> found;
        for (const ListFilesInfo *entry : arrived) {
            if (isFolderEntry(*entry) != items[index].folder || !mayBeGivenFor(entry->name, items[index].name))
                continue;
            const bool another = std::any_of(items.begin(), items.end(), [&](const Item &other) {
                return &other != &items[index] && other.onServer && other.name == entry->name;
            });
            if (!another)
                found.push_back(entry);
        }
        return found;
    };
    // An item under its own name first, then one under a new name of its
    // form; either only as the one thing that came that may be it: another
    // of its form that came meanwhile (another client's, another change's)
    // leaves it open.
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].onServer)
            continue;
        const std::vector<const ListFilesInfo *> found = candidates(i);
        if (found.size() == 1 && found.front()->name == items[i].name)
            claim(i, found.front());
    }
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].onServer || !names.at(int(i)).isEmpty())
            continue;
        const std::vector<const ListFilesInfo *> found = candidates(i);
        if (found.size() == 1)
            claim(i, found.front());
    }
    return names;
}
