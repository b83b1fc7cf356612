#pragma once
// The local copies as the client left them when their transfers ended: for
// each, the file (inode, size, write time to the nanosecond) and the server's
// time of the version it holds. A local copy is unchanged only while it is
// still that very file; one written again, replaced by an editor's save by
// rename, or without a record counts as changed.
//
// The records are one SQLite table in the configuration folder, not
// attributes of the files: the cache may sit on a file system without user
// attributes or birth times (vfat, NFSv3, ramfs, FUSE), an attribute leaves
// with the inode that a save by rename replaces, and one table keyed by path
// survives restarts and takes a renamed or removed folder's records along in
// one statement. Where a file system renumbers its inodes at a remount
// (vfat) or its devices do (some NFS and FUSE mounts), its copies then read
// as changed.
//
// Any thread: each call holds the store's lock for its own statements only.

#include "file/file-fingerprint.h"

#include <QMutex>
#include <QString>

struct sqlite3;

struct StampRecord {
    FileFingerprint print;
    qint64 serverMtime = 0;
};

class StampStore
{
public:
    static StampStore *instance();

    // The file at path is print and holds the server's version of serverMtime.
    // False when the store cannot be written.
    bool record(const QString &path, const FileFingerprint &print, qint64 serverMtime);
    // False when path has no record or the store cannot be read.
    bool lookup(const QString &path, StampRecord *out);
    // Drops the records of path and of everything under it.
    void forget(const QString &path);
    // path, a file or folder, was renamed to newPath: its records follow.
    void rename(const QString &path, const QString &newPath);
    // path was copied or moved to newPath: each file that arrived unchanged
    // keeps its record there; a move drops the records left at path.
    void carry(const QString &path, const QString &newPath, bool copy);
    // Lets the store go; the next call opens it again.
    void close();

private:
    StampStore() = default;
    // The store, opened in the configuration folder when needed; null while
    // it cannot be. Under the lock.
    sqlite3 *database();
    void carryOne(const QString &from, const QString &to, const StampRecord &record, bool copy);

    QMutex mutex;
    sqlite3 *db = nullptr;
    bool warned = false; // that the store cannot be opened, once
};
