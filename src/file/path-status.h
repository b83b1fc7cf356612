#pragma once
// The status of one drive item from what is known about its server entry and
// its local copy. Times are whole seconds since 1970.

#include "mgr/pathinfo.h"

#include <QString>
#include <QtGlobal>

enum PathStatus {
    STATUS_REMOTE = 1,
    STATUS_LOCAL = 2,
    STATUS_LOCAL_CHANGED = 3,
    STATUS_DOWNLOADING = 4,
    STATUS_UPLOADING = 5,
    STATUS_SYNCED = 6,
    STATUS_CONFLICT = 7,
};

struct PathFacts {
    bool remoteExists = false;
    bool remoteIsDir = false;
    qint64 remoteMtime = 0;
    bool localExists = false;
    bool localIsDir = false;
    // The local copy is still the file that a transfer left (StampStore).
    bool localUnchanged = false;
    // The server's time of the version that the local copy came from.
    qint64 stampedMtime = 0;
};

class PathStatusRules
{
public:
    // Fills is_dir, the two change flags and status.
    static void apply(const PathFacts &facts, PathInfo &info);
    // An item found only in the local cache.
    static void applyLocalOnly(bool localIsDir, PathInfo &info);
    // Status 4 while the item has a download that has not failed, else 5
    // while it has such an upload; askDownload false looks at uploads only.
    static void applyTransfers(const QString &repoId, const QString &repoPath, bool askDownload, PathInfo &info);
};
