#include "file/arrival-names.h"

#include <QHash>
#include <QSet>

#include <algorithm>

// A name given by a server is its wanted name, or a numbered form of it:
// the stem, a space or not, a number in brackets, and the extension ("X
// (2).txt", "X(2).txt", "Photos (2)"). Each given name is taken apart once
// into the wanted names it may stand for, case folded; a wanted name then
// finds the names it may have been given by one look-up, never by a pass
// over every pair.

namespace {

bool isFolderEntry(const ListFilesInfo &entry)
{
    return entry.objectType == QLatin1String("dir");
}

// Both entries name one object of the server's; an empty id tells nothing.
bool sameObject(const ListFilesInfo &one, const ListFilesInfo &other)
{
    return !one.id.isEmpty() && one.id == other.id;
}

QSet<QString> lowerNames(const std::vector<ListFilesInfo> &entries)
{
    QSet<QString> names;
    for (const ListFilesInfo &entry : entries)
        names.insert(entry.name.toLower());
    return names;
}

QString folded(const QString &name)
{
    return name.toCaseFolded();
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Where the "(" of a number in brackets that ends text begins; -1 when text
// does not end so.
int numberStart(const QStringRef &text)
{
    int at = text.size() - 1;
    if (at < 0 || text.at(at) != QLatin1Char(')'))
        return -1;
    --at;
    const int lastDigit = at;
    while (at >= 0 && isAsciiDigit(text.at(at)))
        --at;
    if (at == lastDigit || at < 0 || text.at(at) != QLatin1Char('('))
        return -1;
    return at;
}

// The wanted names that name is a numbered form of, case folded. The stem
// ends before the bracket or before a space in front of it; the extension,
// when there is one, is all from the last ".".
void addNumberedForms(const QString &name, QSet<QString> *forms)
{
    const auto addStems = [&](const QStringRef &numbered, const QString &extension, bool stemNeeded) {
        const int open = numberStart(numbered);
        if (open < 0)
            return;
        for (int stemEnd : {open, open - 1}) {
            if (stemEnd < 0 || (stemEnd < open && numbered.at(stemEnd) != QLatin1Char(' ')))
                continue;
            if (stemNeeded && stemEnd == 0)
                continue;
            forms->insert(folded(numbered.left(stemEnd).toString() + extension));
        }
    };
    addStems(QStringRef(&name), QString(), false);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        addStems(QStringRef(&name, 0, dot), name.mid(dot), true);
}

// Every wanted name, case folded, for which a server may give name.
QSet<QString> wantedFormsOf(const QString &name)
{
    QSet<QString> forms{folded(name)};
    // Half a surrogate pair is no text to take apart: such a name is only itself.
    if (!name.isValidUtf16())
        return forms;
    addNumberedForms(name, &forms);
    // The end of a numbered form is also found before one last line feed.
    if (name.endsWith(QLatin1Char('\n')))
        addNumberedForms(name.left(name.size() - 1), &forms);
    return forms;
}

// Positions in a list by the wanted names their name may stand for, in the
// list's order.
class GivenIndex
{
public:
    void add(const QString &given, int position)
    {
        for (const QString &form : wantedFormsOf(given))
            m_positions[form].push_back(position);
    }
    // Where a name that wanted may be given lies, in order.
    std::vector<int> givenFor(const QString &wanted) const { return m_positions.value(folded(wanted)); }

private:
    QHash<QString, std::vector<int>> m_positions;
};

// Positions in a list by their own name, case folded, in the list's order.
class WantedIndex
{
public:
    void add(const QString &wanted, int position) { m_positions[folded(wanted)].push_back(position); }
    // Where a name equal to name but for case lies, in order.
    std::vector<int> named(const QString &name) const { return m_positions.value(folded(name)); }
    // The first position whose name given may be given for, other than
    // skipped; -1 when none.
    int firstWantingGiven(const QString &given, int skipped) const
    {
        int first = -1;
        for (const QString &form : wantedFormsOf(given)) {
            for (const int position : m_positions.value(form)) {
                if (position != skipped && (first < 0 || position < first))
                    first = position;
            }
        }
        return first;
    }

private:
    QHash<QString, std::vector<int>> m_positions;
};

int firstOtherThan(const std::vector<int> &positions, int skipped)
{
    for (const int position : positions) {
        if (position != skipped)
            return position;
    }
    return -1;
}

} // namespace

bool ArrivalNames::mayBeGivenFor(const QString &given, const QString &wanted)
{
    return wantedFormsOf(given).contains(folded(wanted));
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
    QSet<QString> local;
    GivenIndex localOnlyGiven;
    WantedIndex localOnlyNamed;
    QStringList localOnly;
    for (const QString &name : localNames) {
        local.insert(folded(name));
        if (onServer.contains(name.toLower()))
            continue;
        localOnlyGiven.add(name, localOnly.size());
        localOnlyNamed.add(name, localOnly.size());
        localOnly << name;
    }
    GivenIndex itemsGiven;
    WantedIndex serverItemsNamed;
    for (size_t i = 0; i < items.size(); ++i) {
        itemsGiven.add(items[i].name, int(i));
        if (items[i].onServer)
            serverItemsNamed.add(items[i].name, int(i));
    }
    for (size_t i = 0; i < items.size(); ++i) {
        const Item &item = items[i];
        const bool taken = onServer.contains(item.name.toLower());
        // Two items whose new names could be each other's cannot be told apart.
        if (item.onServer && taken) {
            const int other = firstOtherThan(itemsGiven.givenFor(item.name), int(i));
            if (other >= 0)
                return QStringLiteral("%1 may arrive under the name of %2").arg(item.name, items[other].name);
        }
        // A local copy alone keeps its name, which a server item may take first.
        if (!item.onServer) {
            const int other = serverItemsNamed.firstWantingGiven(item.name, int(i));
            if (other >= 0)
                return QStringLiteral("%1 may arrive under the name of %2").arg(items[other].name, item.name);
        }
        if (!item.onServer && (taken || local.contains(folded(item.name))))
            return QStringLiteral("%1 is taken in the target folder").arg(item.name);
        // An item the server puts where a local copy of nothing on the server
        // lies would become that local copy.
        if (item.onServer) {
            const int reached = firstOtherThan(taken ? localOnlyGiven.givenFor(item.name)
                                                     : localOnlyNamed.named(item.name),
                                               -1);
            if (reached >= 0)
                return QStringLiteral("%1 may arrive as the local item %2").arg(item.name, localOnly.at(reached));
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
    GivenIndex arrivedGiven;
    for (const ListFilesInfo &entry : after.entries) {
        if (old.contains(entry.name))
            continue;
        arrivedGiven.add(entry.name, int(arrived.size()));
        arrived.push_back(&entry);
    }
    std::vector<bool> claimed(arrived.size(), false);
    QHash<QString, int> serverItemNames;
    for (const Item &item : items)
        serverItemNames[item.name] += item.onServer ? 1 : 0;
    const auto claim = [&](size_t index, int entry) {
        names[int(index)] = arrived[size_t(entry)]->name;
        claimed[size_t(entry)] = true;
    };
    // What came that may be the item: of its kind and form, and not another
    // item of the change under that one's own name. Two tell that it is not
    // the only one.
    const auto candidates = [&](size_t index) {
        std::vector<int> found;
        for (const int entry : arrivedGiven.givenFor(items[index].name)) {
            const ListFilesInfo &came = *arrived[size_t(entry)];
            if (claimed[size_t(entry)] || isFolderEntry(came) != items[index].folder)
                continue;
            const int own = came.name == items[index].name ? 1 : 0;
            if (serverItemNames.value(came.name) - own > 0)
                continue;
            found.push_back(entry);
            if (found.size() == 2)
                break;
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
        const std::vector<int> found = candidates(i);
        if (found.size() == 1 && arrived[size_t(found.front())]->name == items[i].name)
            claim(i, found.front());
    }
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].onServer || !names.at(int(i)).isEmpty())
            continue;
        const std::vector<int> found = candidates(i);
        if (found.size() == 1)
            claim(i, found.front());
    }
    return names;
}

QStringList ArrivalNames::readBackInPlace(const Listing &before, const Listing &after, const std::vector<Item> &items)
{
    QStringList names;
    for (const Item &item : items)
        names << (item.onServer ? QString() : item.name);
    if (!before.listed || !after.listed || !after.whole)
        return names;
    QHash<QString, const ListFilesInfo *> was;
    for (const ListFilesInfo &entry : before.entries)
        was.insert(entry.name, &entry);
    QHash<QString, const ListFilesInfo *> still;
    std::vector<const ListFilesInfo *> arrived;
    GivenIndex arrivedGiven;
    for (const ListFilesInfo &entry : after.entries) {
        if (was.contains(entry.name)) {
            still.insert(entry.name, &entry);
            continue;
        }
        arrivedGiven.add(entry.name, int(arrived.size()));
        arrived.push_back(&entry);
    }
    std::vector<bool> claimed(arrived.size(), false);
    for (size_t i = 0; i < items.size(); ++i) {
        const Item &item = items[i];
        const ListFilesInfo *own = was.value(item.name);
        // Not listed before, nothing here tells where it went.
        if (!item.onServer || !own || isFolderEntry(*own) != item.folder)
            continue;
        const ListFilesInfo *now = still.value(item.name);
        const bool listedStill = now && isFolderEntry(*now) == item.folder;
        std::vector<int> ofItsForm;
        std::vector<int> withItsId;
        for (const int entry : arrivedGiven.givenFor(item.name)) {
            const ListFilesInfo &came = *arrived[size_t(entry)];
            if (claimed[size_t(entry)] || isFolderEntry(came) != item.folder)
                continue;
            ofItsForm.push_back(entry);
            if (sameObject(came, *own))
                withItsId.push_back(entry);
        }
        // A numbered name is the item's only where its entry says so: it
        // holds the item's object, or it is all that came while the item's
        // own name went. Another client may have put one there meanwhile.
        int found = -1;
        if (withItsId.size() == 1 && !(listedStill && sameObject(*now, *own)))
            found = withItsId.front();
        else if (!listedStill && ofItsForm.size() == 1)
            found = ofItsForm.front();
        if (found >= 0) {
            names[int(i)] = arrived[size_t(found)]->name;
            claimed[size_t(found)] = true;
        } else if (listedStill && withItsId.empty()) {
            names[int(i)] = item.name;
        }
    }
    return names;
}
