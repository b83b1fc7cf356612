#include "file/listing-error-cache.h"

#include <QCoreApplication>

namespace {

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
    const qint64 lifetime = found->code == LISTING_NO_ACCESS ? kNoAccessLifetime : kFailureLifetime;
    if (now - found->time > lifetime) {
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
        if (now - it->time > kFailureLifetime)
            it = entries.erase(it);
        else
            ++it;
    }
}
