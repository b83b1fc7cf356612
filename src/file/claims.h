#pragma once
// What a command holds while it works, asked for all at once (Grants): the
// turns of the folders whose names it changes, and the local paths it reads,
// changes, fills or puts items into. Two claims conflict when one would
// spoil the other's work; the conflicts are ClaimIndex's to tell.
//
// Local paths are absolute and cleaned here ("b/" is "b"); a folder of a
// path is what comes before one of its "/". Turns are path keys
// (DrivePaths::pathKey), compared as given.

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

// Items arrive in folder under names a server gives and the client reads
// back only later: any name the server may give one named as wanted is held,
// but for those the folder already held (taken). Stored in lower case.
struct ArrivalClaim
{
    QString folder;
    QSet<QString> wanted;
    QSet<QString> taken;

    bool operator==(const ArrivalClaim &other) const
    {
        return folder == other.folder && wanted == other.wanted && taken == other.taken;
    }
    // The path is a name an item may arrive under, or lies inside one.
    bool mayArriveAt(const QString &path) const;
    // The two may give items one name: same folder, and wanted names alike
    // but for numbers in brackets and case.
    bool sharesANameWith(const ArrivalClaim &other) const;
};

class Claims
{
public:
    // The names of this folder (a path key) change: one such command at a time.
    Claims &turn(const QString &key);
    // Its bytes are read by a copy: nothing changes it meanwhile. Copies
    // of one source go together.
    Claims &source(const QString &path);
    // It is changed, moved or removed: nothing else works at, in or above it.
    Claims &own(const QString &path);
    // It is removed, renamed or made by name: as owned, but beside other
    // such changes at, in or above it, which the server puts in order.
    Claims &alter(const QString &path);
    // A local copy fills it: nothing reads or changes it until it is placed.
    Claims &fill(const QString &path);
    // Items go into this folder: it is not moved or removed, nor filled, meanwhile.
    Claims &into(const QString &folder);
    Claims &arrivals(const QString &folder, const QStringList &wanted, const QStringList &taken = QStringList());
    Claims &add(const Claims &more);
    // Takes one of each claim of part out, where there is one; what was taken out.
    Claims take(const Claims &part);

    bool isEmpty() const;
    // Only the turns: what a command lets go once the names are read back.
    Claims turnsOnly() const;

    QStringList turns;
    QStringList sources;
    QStringList owns;
    QStringList alters;
    QStringList fills;
    QStringList intos;
    std::vector<ArrivalClaim> arrivalClaims;
};
