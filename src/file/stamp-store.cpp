#include "file/stamp-store.h"

#include "mgr/configmsg.h"
#include "platform/privatepaths.h"
#include "utils/sqlite-utils.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QVariantList>

#include <sqlite3.h>
#include <utility>
#include <vector>

namespace {

const char kCreateTable[] = "CREATE TABLE IF NOT EXISTS stamps (path TEXT PRIMARY KEY, device INTEGER, "
                            "inode INTEGER, size INTEGER, modified_ns INTEGER, server_mtime INTEGER, "
                            "content_sha1 TEXT)";
// A store made before records kept digests gets the column; its records have none.
const char kAddDigest[] = "ALTER TABLE stamps ADD COLUMN content_sha1 TEXT";
const char kReplace[] = "INSERT OR REPLACE INTO stamps (path, device, inode, size, modified_ns, server_mtime, "
                        "content_sha1) VALUES (?, ?, ?, ?, ?, ?, ?)";
const char kSelectOne[] = "SELECT device, inode, size, modified_ns, server_mtime, content_sha1 FROM stamps "
                          "WHERE path = ?";
const char kSettle[] = "UPDATE stamps SET content_sha1 = NULL WHERE path = ? AND device = ? AND inode = ? "
                       "AND size = ? AND modified_ns = ?";
// ?1 and what lies under it: "p/..." sorts between "p/" (?2) and "p0" (?3),
// byte by byte, so no character of a name takes part in a pattern.
const char kSelectUnder[] = "SELECT device, inode, size, modified_ns, server_mtime, content_sha1, path FROM stamps "
                            "WHERE path = ?1 OR (path > ?2 AND path < ?3)";
const char kDeleteUnder[] = "DELETE FROM stamps WHERE path = ?1 OR (path > ?2 AND path < ?3)";
const char kRenameUnder[] = "UPDATE OR REPLACE stamps SET path = ?4 || substr(path, length(?1) + 1) "
                            "WHERE path = ?1 OR (path > ?2 AND path < ?3)";

using Row = std::pair<QString, StampRecord>;

QString keyOf(const QString &path)
{
    return QDir::cleanPath(path);
}

QVariantList under(const QString &key)
{
    return {key, key + QLatin1Char('/'), key + QLatin1Char('0')};
}

QVariantList printValues(const QString &key, const FileFingerprint &print)
{
    return {key, print.device, print.inode, print.size, print.modifiedNs};
}

QVariantList recordValues(const QString &key, const FileFingerprint &print, qint64 serverMtime,
                          const QString &digest)
{
    return printValues(key, print) << serverMtime << (digest.isEmpty() ? QVariant() : QVariant(digest));
}

// What older builds kept while a digest was read: it could be left for good.
const char kDropPlaceholders[] = "DELETE FROM stamps WHERE content_sha1 LIKE 'to come %'";

StampRecord recordAt(sqlite3_stmt *row)
{
    StampRecord record;
    record.print.device = sqlite3_column_int64(row, 0);
    record.print.inode = sqlite3_column_int64(row, 1);
    record.print.size = sqlite3_column_int64(row, 2);
    record.print.modifiedNs = sqlite3_column_int64(row, 3);
    record.serverMtime = sqlite3_column_int64(row, 4);
    const auto *digest = reinterpret_cast<const char *>(sqlite3_column_text(row, 5));
    record.digest = QString::fromLatin1(digest, sqlite3_column_bytes(row, 5));
    return record;
}

bool readOne(sqlite3_stmt *row, void *data)
{
    *static_cast<StampRecord *>(data) = recordAt(row);
    return false;
}

bool readRow(sqlite3_stmt *row, void *data)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(row, 6));
    static_cast<std::vector<Row> *>(data)->emplace_back(QString::fromUtf8(text, sqlite3_column_bytes(row, 6)),
                                                        recordAt(row));
    return true;
}

} // namespace

StampStore *StampStore::instance()
{
    static StampStore *const store = new StampStore;
    return store;
}

sqlite3 *StampStore::database()
{
    if (db)
        return db;
    const QString folder = configMsg::instance()->configDir();
    const QString path = folder + QStringLiteral("/stamps.db");
    sqlite3 *opened = nullptr;
    if (makePrivateDir(folder) && sqlite3_open(QFile::encodeName(path).constData(), &opened) == SQLITE_OK) {
        makePrivateFile(path);
        // A write-ahead log written without waiting for the disk: a record
        // that a power loss takes back only makes its copy read as changed.
        // Held by this connection alone, so its index needs no shared memory,
        // which a home folder on NFS cannot give. Not inside a transaction.
        sqlite3_exec(opened, "PRAGMA locking_mode = EXCLUSIVE; PRAGMA journal_mode = WAL; "
                             "PRAGMA synchronous = NORMAL",
                     nullptr, nullptr, nullptr);
        if (sqlite3_exec(opened, kCreateTable, nullptr, nullptr, nullptr) == SQLITE_OK) {
            sqlite3_exec(opened, kAddDigest, nullptr, nullptr, nullptr); // fails where it is there
            sqlite3_exec(opened, kDropPlaceholders, nullptr, nullptr, nullptr);
            db = opened;
            return db;
        }
    }
    // Tried again at the next call, without waiting: a copy of the program
    // that is still ending may hold the store for a moment.
    sqlite3_close(opened);
    if (!warned)
        qWarning("%s(%d): the record of stamped files cannot be opened: local copies read as changed",
                 __FILE_NAME__, __LINE__);
    warned = true;
    return nullptr;
}

bool StampStore::record(const QString &path, const FileFingerprint &print, qint64 serverMtime,
                        const QString &digest)
{
    const QString key = keyOf(path);
    QMutexLocker locker(&mutex);
    changedBehindTimes.remove(key);
    sqlite3 *store = database();
    return store && sqliteExec(store, kReplace, recordValues(key, print, serverMtime, digest)) == 0;
}

bool StampStore::lookup(const QString &path, StampRecord *out)
{
    QMutexLocker locker(&mutex);
    sqlite3 *store = database();
    StampRecord found;
    if (!store || sqliteForEachRow(store, kSelectOne, {keyOf(path)}, readOne, &found) != 1)
        return false;
    *out = found;
    return true;
}

StampStore::Look StampStore::look(const QString &path, const StampRecord &record, FileFingerprint *print)
{
    const FileFingerprint now = FileFingerprint::of(path);
    if (print)
        *print = now;
    if (now != record.print)
        return Look::Changed;
    if (record.digest.isEmpty())
        return Look::Unchanged;
    QMutexLocker locker(&mutex);
    const auto changed = changedBehindTimes.constFind(keyOf(path));
    if (changed != changedBehindTimes.constEnd() && *changed == now)
        return Look::Changed;
    return saveCouldMeet(now, nowNs()) ? Look::ContentDecides : Look::Unchanged;
}

bool StampStore::judgeContent(const QString &path, const StampRecord &record, const FileFingerprint &print,
                              const QString &digest, qint64 readAtNs)
{
    // What was read must be the content of that fingerprint.
    if (digest.isEmpty() || print != record.print || FileFingerprint::of(path) != print)
        return false;
    const QString key = keyOf(path);
    QMutexLocker locker(&mutex);
    if (digest != record.digest) {
        changedBehindTimes.insert(key, print);
        return false;
    }
    // Read once the stamp's second was over: a save from then on shows in the times.
    sqlite3 *store = database();
    if (store && !timesMayHideASave(print, print, readAtNs))
        sqliteExec(store, kSettle, printValues(key, print));
    return true;
}

bool StampStore::isUnchanged(const QString &path, const StampRecord &record)
{
    FileFingerprint print;
    const Look seen = look(path, record, &print);
    if (seen != Look::ContentDecides)
        return seen == Look::Unchanged;
    const qint64 readAt = nowNs();
    return judgeContent(path, record, print, contentDigest(path), readAt);
}

qint64 StampStore::nowNs()
{
    return QDateTime::currentMSecsSinceEpoch() * 1000000;
}

bool StampStore::saveCouldMeet(const FileFingerprint &stamped, qint64 nowNs)
{
    // A save gets a time of now or before (vfat rounds it down), but a
    // network mount's times come from its server's clock, which may run a
    // little ahead of ours.
    const qint64 skewNs = 60 * 1000000000LL;
    return nowNs >= stamped.modifiedNs - skewNs;
}

bool StampStore::timesMayHideASave(const FileFingerprint &asLeft, const FileFingerprint &stamped, qint64 nowNs)
{
    const qint64 second = 1000000000;
    // vfat keeps two seconds.
    const qint64 coarsest = 2 * second;
    return asLeft.inode >= 0 && asLeft.modifiedNs % second == 0 && stamped.modifiedNs % second == 0
        && nowNs < stamped.modifiedNs + coarsest;
}

QString StampStore::contentDigest(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

void StampStore::forget(const QString &path)
{
    QMutexLocker locker(&mutex);
    if (sqlite3 *store = database())
        sqliteExec(store, kDeleteUnder, under(keyOf(path)));
}

void StampStore::forget(const QStringList &paths)
{
    std::vector<QVariantList> rows;
    rows.reserve(size_t(paths.size()));
    for (const QString &path : paths)
        rows.push_back(under(keyOf(path)));
    QMutexLocker locker(&mutex);
    if (sqlite3 *store = database())
        sqliteExecEach(store, kDeleteUnder, rows);
}

void StampStore::rename(const QString &path, const QString &newPath)
{
    QMutexLocker locker(&mutex);
    if (sqlite3 *store = database())
        sqliteExec(store, kRenameUnder, under(keyOf(path)) << keyOf(newPath));
}

void StampStore::carry(const QString &path, const QString &newPath, bool copy)
{
    const QString from = keyOf(path);
    const QString to = keyOf(newPath);
    if (from == to)
        return;
    QMutexLocker locker(&mutex);
    sqlite3 *store = database();
    std::vector<Row> rows;
    if (!store || sqliteForEachRow(store, kSelectUnder, under(from), readRow, &rows) < 0)
        return;
    // One transaction: a folder's files cost one write to the disk.
    const bool began = sqlite3_exec(store, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (const Row &row : rows)
        carryOne(row.first, to + row.first.mid(from.size()), row.second, copy);
    if (!copy)
        sqliteExec(store, kDeleteUnder, under(from));
    if (began && sqlite3_exec(store, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(store, "ROLLBACK", nullptr, nullptr, nullptr);
}

void StampStore::carryOne(const QString &from, const QString &to, const StampRecord &record, bool copy)
{
    const FileFingerprint arrived = FileFingerprint::of(to);
    // A move by rename keeps the very file. A copy has an inode of its own
    // but the size and write time of its source, which must still be the
    // file recorded, so that nothing written during the copy passes.
    const bool same = arrived == record.print
                      || (copy && arrived.size == record.print.size && arrived.modifiedNs == record.print.modifiedNs
                          && FileFingerprint::of(from) == record.print);
    if (same)
        sqliteExec(db, kReplace, recordValues(to, arrived, record.serverMtime, record.digest));
}

void StampStore::close()
{
    QMutexLocker locker(&mutex);
    sqlite3_close(db);
    db = nullptr;
    warned = false;
}
