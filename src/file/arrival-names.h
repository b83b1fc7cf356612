#pragma once
// The names under which copied or moved items arrive in their target folder.
// A server keeps an item that a folder already holds and names the arriving
// one otherwise ("X (1).txt" beside "X.txt"), for folders as for files. The
// client cannot assume a name: it reads it back from the folder's listing
// after the change, against the listing before it. Before anything is sent,
// the listing before tells whether that read-back can be sure.
//
// Plain values, no server and no disk: the caller lists.

#include "api/server-repo.h"

#include <QString>
#include <QStringList>
#include <vector>

class ArrivalNames
{
public:
    struct Item {
        QString name;
        bool folder = false;
        // False for a local copy the server lacks: it is not sent, and keeps its name.
        bool onServer = true;
    };

    // A target folder as a fresh listing gave it.
    struct Listing {
        bool listed = false; // the server answered with the folder's entries
        bool whole = false; // and they were all of them, not cut at the listing's limit
        std::vector<ListFilesInfo> entries;
        int sent = 0; // how many entries the server sent, with those left out of entries
    };

    // Empty when the name each item gets can be told once the change is
    // done; otherwise why not. localNames: the items of the target's local
    // cache folder. limit: the most entries one listing holds.
    static QString whyUnknowable(const Listing &before, const QStringList &localNames, const std::vector<Item> &items,
                                 int limit);

    // The name each item has in the target after the change, in the order of
    // items; empty where that cannot be told.
    static QStringList readBack(const Listing &before, const Listing &after, const std::vector<Item> &items);
    // The same for items moved into the folder they were in: one whose own
    // name is still listed stayed where it was, unless a numbered entry holds
    // its object (its id); a numbered entry is the item where it alone holds
    // the item's object, or where it alone came while the own name went.
    // Empty where neither can be told.
    static QStringList readBackInPlace(const Listing &before, const Listing &after, const std::vector<Item> &items);

    // Whether a server may give the name given to an item it was asked to
    // place as wanted: wanted itself or a numbered form of it ("X (2).txt",
    // "X(2).txt", "Photos (2)"), without regard to case.
    static bool mayBeGivenFor(const QString &given, const QString &wanted);
};
