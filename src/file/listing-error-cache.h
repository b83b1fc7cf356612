#pragma once
// Recorded listing failures by path key, so that a folder the server refused
// (and every folder beneath it) is answered at once for a while instead of
// asking the server again. Not locked itself: the folder manager holds its
// lock around every use.

#include <QHash>
#include <QString>

// Listing status codes, also sent over the bridge with every folder listing.
enum ListingCode { LISTING_OK = 0, LISTING_NOT_FOUND = 1, LISTING_NO_ACCESS = 2, LISTING_FAILED = 100 };

struct ListingErrorEntry {
    qint64 time = 0; // seconds since 1970
    QString message;
    qint32 code = LISTING_OK;
};

class ListingErrorCache
{
public:
    // The translated text of a code (context "FolderMgr"); empty for 0.
    static QString messageFor(qint32 code);

    // The failure recorded for the key, if it still holds at now (2 s for
    // "No access", 10 s otherwise); an expired one is removed.
    bool lookup(const QString &pathKey, qint64 now, ListingErrorEntry *entry);
    // lookup of the key or, failing that, of the nearest folder above it
    // that holds a failure: one pass over the recorded failures, each
    // compared once, so however deep the key goes the time grows with its
    // length alone.
    bool lookupNearest(const QString &pathKey, qint64 now, ListingErrorEntry *entry);
    void store(const QString &pathKey, const ListingErrorEntry &entry);
    // The failure recorded for the key itself goes: the folder changed.
    void forget(const QString &pathKey) { entries.remove(pathKey); }
    // Removes every failure older than 10 s at now, whatever its code.
    void purge(qint64 now);

private:
    bool expired(const ListingErrorEntry &entry, qint64 now) const;

    QHash<QString, ListingErrorEntry> entries;
};
