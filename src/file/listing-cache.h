#pragma once
// Folder listings by library and folder id, as the server last gave them.
// The library is part of the key: servers derive folder ids from contents,
// so equal folders of two libraries share an id, while the entries carry
// their library's id and times. Not locked itself: the folder manager holds
// its lock around every use.

#include "api/server-repo.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <vector>

struct ListingCacheEntry {
    QList<QSharedPointer<ListFilesInfo>> entries; // in the server's order
    // The first entry of each name: a copy or move looks up each of its
    // items, thousands of them, in one folder's listing.
    QHash<QString, QSharedPointer<ListFilesInfo>> firstNamed;
    qint64 stamp = 0; // seconds since 1970 of the last store or change
    qint64 ttl = -1; // seconds of validity; -1 never expires
    bool cut = false; // the server holds more entries than these

    bool isExpired(qint64 now) const { return ttl > 0 && now - stamp > ttl; }
};

class ListingCache
{
public:
    enum Lookup { Missing, Expired, Found };

    void store(const QString &repoId, const QString &folderId, const std::vector<ListFilesInfo> &entries,
               qint64 now, qint64 ttl, bool cut = false);
    // Found appends copies of the entries, and tells through cut (if given)
    // whether the server held more; an expired listing is removed.
    Lookup lookup(const QString &repoId, const QString &folderId, qint64 now, std::vector<ListFilesInfo> *out,
                  bool *cut = nullptr);
    // As lookup, but appends only a copy of the first entry of that exact name, if any.
    Lookup lookupNamed(const QString &repoId, const QString &folderId, const QString &name, qint64 now,
                       std::vector<ListFilesInfo> *out, bool *cut = nullptr);
    // Patch the first entry of that exact name, expired or not, and stamp the listing.
    bool removeEntry(const QString &repoId, const QString &folderId, const QString &name, qint64 now);
    bool renameEntry(const QString &repoId, const QString &folderId, const QString &oldName,
                     const QString &newName, qint64 now);
    void clear();

private:
    using Key = QPair<QString, QString>; // library id, folder id

    // The folder's listing where it is there and fresh; an expired one is removed.
    Lookup fresh(const QString &repoId, const QString &folderId, qint64 now, const ListingCacheEntry **found,
                 bool *cut);
    // The index of the first entry of that name; -1 when there is none.
    static int indexOf(const ListingCacheEntry &listing, const QString &name);
    // Looks the first entry of name up again, after a change of the entries.
    static void renew(ListingCacheEntry &listing, const QString &name);

    QHash<Key, ListingCacheEntry> listings;
};
