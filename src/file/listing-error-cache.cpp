/*
 * Keeps one failure per path key, with its time and code. lookup and lookupNearest drop failures
 * that have outlived their code's lifetime as they come across them, while purge sweeps by the
 * longer lifetime alone. lookupNearest lets a failure recorded on a folder answer for every key
 * below it.
 */
#include "file/listing-error-cache.h"

#include <QCoreApplication>

namespace {

// Lifetimes in seconds, measured from the entry's time; expired compares strictly, so a No access
// failure stored at 100 still holds at 102 and is gone at 103.
const qint64 kFailureLifetime = 10;
const qint64 kNoAccessLifetime = 2;

} // namespace

QString ListingErrorCache::messageFor(qint32 code)
{
    switch (code) {
    case LISTING_NOT_FOUND:
        return QCoreApplication::translate("FolderMgr", "Folder does not exist");
    case LISTING_NO_ACCESS:
        return QCoreApplication::translate("FolderMgr", "No access");
    case LISTING_FAILED:
        return QCoreApplication::translate("FolderMgr", "The request failed");
    default:
        return QString();
    }
}

bool ListingErrorCache::lookup(const QString &pathKey, qint64 now, ListingErrorEntry *entry)
{
    const auto found = entries.find(pathKey);
    if (found == entries.end())
        return false;
    if (expired(*found, now)) {
        entries.erase(found);
        return false;
    }
    *entry = *found;
    return true;
}

void ListingErrorCache::store(const QString &pathKey, const ListingErrorEntry &entry)
{
    entries.insert(pathKey, entry);
}

void ListingErrorCache::purge(qint64 now)
{
    for (auto it = entries.begin(); it != entries.end();) {
        // A No access failure between 2 and 10 s old survives this sweep; lookup removes it when
        // it meets it.
        if (now - it->time > kFailureLifetime)
            it = entries.erase(it);
        else
            ++it;
    }
}

bool ListingErrorCache::expired(const ListingErrorEntry &entry, qint64 now) const
{
    return now - entry.time > (entry.code == LISTING_NO_ACCESS ? kNoAccessLifetime : kFailureLifetime);
}

bool ListingErrorCache::lookupNearest(const QString &pathKey, qint64 now, ListingErrorEntry *entry)
{
    // A folder above holds the key up to one of its separators; a key
    // ending in "/" (a library's root) holds everything below it.
    const auto holds = [&pathKey](const QString &folder) {
        // For key r/a/b, folder r/a holds it (a separator follows) and r/ab does not, while r/
        // holds it through its trailing slash; the size check comes first, so at() never reads
        // past the key.
        return pathKey.startsWith(folder)
            && (pathKey.size() == folder.size() || folder.endsWith(QLatin1Char('/'))
                || pathKey.at(folder.size()) == QLatin1Char('/'));
    };
    auto nearest = entries.end();
    for (auto it = entries.begin(); it != entries.end();) {
        if (expired(*it, now)) {
            it = entries.erase(it);
            continue;
        }
        // The longest key that holds the path is the nearest folder above it.
        if (holds(it.key()) && (nearest == entries.end() || it.key().size() > nearest.key().size()))
            nearest = it;
        ++it;
    }
    if (nearest == entries.end())
        return false;
    *entry = *nearest;
    return true;
}
