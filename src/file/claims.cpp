/*
 * Builds the claim lists a command asks for and judges arrival names. Each builder cleans its
 * local path with QDir::cleanPath and appends it, so duplicates stay and count again; add
 * concatenates lists and take removes one matching entry per asked claim. Arrival claims keep
 * their wanted and taken names in lower case, so mayArriveAt can judge any path's first name under
 * the folder against them.
 */
#include "file/claims.h"

#include "file/arrival-names.h"

#include <QDir>

#include <algorithm>

namespace {

// Duplicates that differ only in case collapse into one entry.
QSet<QString> lowered(const QStringList &names)
{
    QSet<QString> lower;
    for (const QString &name : names)
        lower.insert(name.toLower());
    return lower;
}

// The '/' check keeps "/a/bc" from counting as inside "/a/b"; at() is in range because a path that
// starts with folder and is not equal to it is longer.
bool inside(const QString &path, const QString &folder)
{
    return path == folder || (path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/'));
}

// The names an item that arrived as given may have been sent under: given
// itself and, for each number in brackets in it, given without that number
// ("x (1).txt" -> "x.txt" and "x .txt"). One pass, nothing compiled.
QStringList wantedForms(const QString &given)
{
    QStringList forms{given};
    // Every '(' is tried, so a name with several bracketed numbers yields one form per number,
    // each with only that number removed.
    for (int open = given.indexOf(QLatin1Char('(')); open >= 0; open = given.indexOf(QLatin1Char('('), open + 1)) {
        int close = open + 1;
        while (close < given.size() && given.at(close).isDigit())
            ++close;
        // Skips "()", "(x)" and a bracket left open at the end of the name.
        if (close == open + 1 || close >= given.size() || given.at(close) != QLatin1Char(')'))
            continue;
        const QString rest = given.mid(close + 1);
        forms << given.left(open) + rest;
        // "x (1).txt": open 2, close 4, rest ".txt", giving "x .txt" and, since a space precedes
        // '(', "x.txt".
        if (open > 0 && given.at(open - 1) == QLatin1Char(' '))
            forms << given.left(open - 1) + rest;
    }
    return forms;
}

// A name with every number in brackets taken out, with a space before one,
// case folded ("X (1).txt (2)" -> "x.txt"): two names a server may give one
// name for have the same key.
QString arrivalKey(const QString &name)
{
    const QString lower = name.toCaseFolded();
    QString key;
    for (int i = 0; i < lower.size(); ++i) {
        if (lower.at(i) == QLatin1Char('(')) {
            int close = i + 1;
            while (close < lower.size() && lower.at(close) >= QLatin1Char('0') && lower.at(close) <= QLatin1Char('9'))
                ++close;
            // "X (1).txt (2)" folds to "x (1).txt (2)"; at the first '(' the key "x " loses its
            // space, then ".txt " does too, giving "x.txt".
            if (close > i + 1 && close < lower.size() && lower.at(close) == QLatin1Char(')')) {
                if (key.endsWith(QLatin1Char(' ')))
                    key.chop(1);
                i = close;
                continue;
            }
        }
        key += lower.at(i);
    }
    return key;
}

QSet<QString> arrivalKeys(const QSet<QString> &names)
{
    QSet<QString> keys;
    for (const QString &name : names)
        keys.insert(arrivalKey(name));
    return keys;
}

} // namespace

bool ArrivalClaim::mayArriveAt(const QString &path) const
{
    // The path must hold at least one character after folder and '/', so the folder itself is
    // never an arrival.
    if (path.size() <= folder.size() + 1 || !inside(path, folder))
        return false;
    const int from = folder.size() + 1;
    const int slash = path.indexOf(QLatin1Char('/'), from);
    // Only the first component under folder is judged, so a deeper path counts when its top item
    // may be an arrival.
    const QString name = path.mid(from, slash < 0 ? -1 : slash - from).toLower();
    if (taken.contains(name))
        return false;
    for (const QString &form : wantedForms(name)) {
        // A matching form alone is not enough: ArrivalNames::mayBeGivenFor must also accept the
        // name for it.
        if (wanted.contains(form) && ArrivalNames::mayBeGivenFor(name, form))
            return true;
    }
    return false;
}

bool ArrivalClaim::sharesANameWith(const ArrivalClaim &other) const
{
    if (folder != other.folder)
        return false;
    // Wider than the names themselves: keys alike may give no name alike.
    return arrivalKeys(wanted).intersects(arrivalKeys(other.wanted));
}

Claims &Claims::turn(const QString &key)
{
    turns << key;
    return *this;
}

Claims &Claims::source(const QString &path)
{
    // Cleaning makes "b/" and "b" the same key in ClaimIndex's path sets.
    sources << QDir::cleanPath(path);
    return *this;
}

Claims &Claims::own(const QString &path)
{
    owns << QDir::cleanPath(path);
    return *this;
}

Claims &Claims::alter(const QString &path)
{
    alters << QDir::cleanPath(path);
    return *this;
}

Claims &Claims::fill(const QString &path)
{
    fills << QDir::cleanPath(path);
    return *this;
}

Claims &Claims::into(const QString &folder)
{
    intos << QDir::cleanPath(folder);
    return *this;
}

Claims &Claims::arrivals(const QString &folder, const QStringList &wanted, const QStringList &taken)
{
    arrivalClaims.push_back(ArrivalClaim{QDir::cleanPath(folder), lowered(wanted), lowered(taken)});
    return *this;
}

Claims &Claims::add(const Claims &more)
{
    // Entries are appended, not merged: a claim in both lists is held twice and needs two
    // removals.
    turns << more.turns;
    sources << more.sources;
    owns << more.owns;
    alters << more.alters;
    fills << more.fills;
    intos << more.intos;
    arrivalClaims.insert(arrivalClaims.end(), more.arrivalClaims.begin(), more.arrivalClaims.end());
    return *this;
}

Claims Claims::take(const Claims &part)
{
    // removeOne drops only the first equal entry; asked items not found are left out of what is
    // returned.
    const auto takeEach = [](QStringList &from, const QStringList &asked, QStringList &taken) {
        for (const QString &item : asked) {
            if (from.removeOne(item))
                taken << item;
        }
    };
    Claims taken;
    takeEach(turns, part.turns, taken.turns);
    takeEach(sources, part.sources, taken.sources);
    takeEach(owns, part.owns, taken.owns);
    takeEach(alters, part.alters, taken.alters);
    takeEach(fills, part.fills, taken.fills);
    takeEach(intos, part.intos, taken.intos);
    for (const ArrivalClaim &arrivals : part.arrivalClaims) {
        // Matches on folder and both name sets, as operator== compares them.
        const auto found = std::find(arrivalClaims.begin(), arrivalClaims.end(), arrivals);
        if (found == arrivalClaims.end())
            continue;
        taken.arrivalClaims.push_back(*found);
        arrivalClaims.erase(found);
    }
    return taken;
}

bool Claims::isEmpty() const
{
    return turns.isEmpty() && sources.isEmpty() && owns.isEmpty() && alters.isEmpty() && fills.isEmpty() && intos.isEmpty()
           && arrivalClaims.empty();
}

Claims Claims::turnsOnly() const
{
    Claims only;
    only.turns = turns;
    return only;
}
