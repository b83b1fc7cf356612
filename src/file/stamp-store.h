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
// Where the file system's times are too coarse to tell a save within the
// second of the stamp from none (vfat, exFAT, ext4 with small inodes, sshfs),
// a record made while such a save could still come keeps the SHA-1 of the
// content too, and the content decides from that second on until it is
// over. Before it (a server clock that runs ahead), no save can have met it
// yet, and the times answer. Reading a large file takes long: the GUI thread
// leaves it to ContentChecks.
//
// Any thread: each call holds the store's lock for its own statements only.

#include "file/file-fingerprint.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

struct sqlite3;

struct StampRecord {
    FileFingerprint print;
    qint64 serverMtime = 0;
    // Of the content, as 40 hex digits; empty where the times tell.
    QString digest;
};

class StampStore
{
public:
    static StampStore *instance();

    // The file at path is print and holds the server's version of serverMtime
    // (and the content of digest, where given). False when the store cannot
    // be written.
    bool record(const QString &path, const FileFingerprint &print, qint64 serverMtime,
                const QString &digest = QString());
    // False when path has no record or the store cannot be read.
    bool lookup(const QString &path, StampRecord *out);
    // What the fingerprint of the file at path tells against its record;
    // ContentDecides where the record keeps a digest, and print is then the
    // fingerprint that the content must be read under.
    enum class Look { Unchanged, Changed, ContentDecides };
    Look look(const QString &path, const StampRecord &record, FileFingerprint *print = nullptr);
    // Whether digest, read from path from readAtNs on while it was print
    // (as look gave it), is the content its record notes. A copy found
    // unchanged once the stamp's second is over needs no digest any more.
    bool judgeContent(const QString &path, const StampRecord &record, const FileFingerprint &print,
                      const QString &digest, qint64 readAtNs);
    // Whether the file at path is still the one its record notes: the same
    // fingerprint and, where the record keeps a digest, the same content,
    // read here. Not on the GUI thread: the file may be large.
    bool isUnchanged(const QString &path, const StampRecord &record);
    // Whether a save after now could leave a file that a transfer left as
    // asLeft, and that was then stamped as stamped, with the same fingerprint:
    // the file system keeps no part of a second, and the stamp's second (two
    // on vfat) is not over yet.
    static bool timesMayHideASave(const FileFingerprint &asLeft, const FileFingerprint &stamped, qint64 nowNs);
    // Whether a save until nowNs could have left stamped's times: not while
    // the stamp's second is still well ahead.
    static bool saveCouldMeet(const FileFingerprint &stamped, qint64 nowNs);
    // The SHA-1 of the file's content as 40 hex digits; empty when it cannot be read.
    static QString contentDigest(const QString &path);
    static qint64 nowNs();
    // Drops the records of path and of everything under it.
    void forget(const QString &path);
    // The same for many paths at once, in one transaction.
    void forget(const QStringList &paths);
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
    // Copies whose content was found changed behind an unchanged fingerprint.
    QHash<QString, FileFingerprint> changedBehindTimes;
    bool warned = false; // that the store cannot be opened, once
};
