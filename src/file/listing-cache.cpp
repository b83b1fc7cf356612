/*
 * Keeps each folder's listing as shared entries in server order, plus a hash from each name to its
 * first entry, so that looking up or patching one name needs no scan. store replaces a folder's
 * listing as a whole. lookup and lookupNamed both go through fresh, which drops an expired listing
 * on the way. removeEntry and renameEntry patch a listing whatever its age and restamp it, so a
 * patch also restarts the listing's lifetime. After the entries change, renew works out the first
 * entry again for each name that was touched.
 */
#include "file/listing-cache.h"

void ListingCache::store(const QString &repoId, const QString &folderId, const std::vector<ListFilesInfo> &entries,
                         qint64 now, qint64 ttl, bool cut)
{
    ListingCacheEntry listing;
    for (const ListFilesInfo &entry : entries) {
        const auto stored = QSharedPointer<ListFilesInfo>::create(entry);
        listing.entries.append(stored);
        // Only the first of several equal names is indexed; the later ones stay reachable through
        // entries alone.
        if (!listing.firstNamed.contains(entry.name))
            listing.firstNamed.insert(entry.name, stored);
    }
    listing.stamp = now;
    listing.ttl = ttl;
    listing.cut = cut;
    // insert replaces any earlier listing of the same library and folder.
    listings.insert(Key(repoId, folderId), listing);
}

ListingCache::Lookup ListingCache::fresh(const QString &repoId, const QString &folderId, qint64 now,
                                         const ListingCacheEntry **found, bool *cut)
{
    const auto it = listings.find(Key(repoId, folderId));
    if (it == listings.end())
        return Missing;
    // With ttl 30 and stamp 100, a now of 130 is still fresh and 131 is expired; a ttl of 0 or -1
    // never expires.
    if (it->isExpired(now)) {
        listings.erase(it);
        return Expired;
    }
    *found = &*it;
    if (cut)
        *cut = it->cut;
    return Found;
}

ListingCache::Lookup ListingCache::lookup(const QString &repoId, const QString &folderId, qint64 now,
                                          std::vector<ListFilesInfo> *out, bool *cut)
{
    const ListingCacheEntry *found = nullptr;
    const Lookup result = fresh(repoId, folderId, now, &found, cut);
    if (result != Found)
        return result;
    out->reserve(out->size() + size_t(found->entries.size()));
    for (const QSharedPointer<ListFilesInfo> &entry : found->entries)
        out->push_back(*entry);
    return Found;
}

ListingCache::Lookup ListingCache::lookupNamed(const QString &repoId, const QString &folderId, const QString &name,
                                               qint64 now, std::vector<ListFilesInfo> *out, bool *cut)
{
    const ListingCacheEntry *found = nullptr;
    const Lookup result = fresh(repoId, folderId, now, &found, cut);
    if (result != Found)
        return result;
    // value gives a null pointer for a missing name; the result is still Found, with out
    // unchanged, which tells a known listing that lacks the name apart from an unknown listing.
    const QSharedPointer<ListFilesInfo> entry = found->firstNamed.value(name);
    if (entry)
        out->push_back(*entry);
    return Found;
}

int ListingCache::indexOf(const ListingCacheEntry &listing, const QString &name)
{
    const QSharedPointer<ListFilesInfo> entry = listing.firstNamed.value(name);
    // QSharedPointer compares pointers, so this finds that very entry, not merely an equal one;
    // the search is linear in the listing.
    return entry ? listing.entries.indexOf(entry) : -1;
}

void ListingCache::renew(ListingCacheEntry &listing, const QString &name)
{
    // Scanning in server order finds the new first entry of the name; when none is left, the name
    // leaves the index.
    for (const QSharedPointer<ListFilesInfo> &entry : qAsConst(listing.entries)) {
        if (entry->name == name) {
            listing.firstNamed.insert(name, entry);
            return;
        }
    }
    listing.firstNamed.remove(name);
}

bool ListingCache::removeEntry(const QString &repoId, const QString &folderId, const QString &name, qint64 now)
{
    const auto found = listings.find(Key(repoId, folderId));
    if (found == listings.end())
        return false;
    const int index = indexOf(*found, name);
    if (index < 0)
        return false;
    found->entries.removeAt(index);
    renew(*found, name);
    found->stamp = now;
    return true;
}

bool ListingCache::renameEntry(const QString &repoId, const QString &folderId, const QString &oldName,
                               const QString &newName, qint64 now)
{
    const auto found = listings.find(Key(repoId, folderId));
    if (found == listings.end())
        return false;
    const int index = indexOf(*found, oldName);
    if (index < 0)
        return false;
    // entries holds shared pointers, so the entry is changed in place through a const list.
    found->entries.at(index)->name = newName;
    // Both names are looked up again: another entry may still carry oldName, and an earlier entry
    // may already carry newName, in which case that earlier entry stays the first of it.
    renew(*found, oldName);
    renew(*found, newName);
    found->stamp = now;
    return true;
}

void ListingCache::clear()
{
    listings.clear();
}
