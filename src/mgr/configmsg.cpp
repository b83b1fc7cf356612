/*
 * Keeps the account store on disk. initDirsAndDb() makes the configuration and cache folders and
 * opens accounts.db; each account call works through that database handle. loadAccounts() reads
 * every row newest first, deletes rows that repeat a server and user under other URL text, seals
 * leftover plain tokens and makes the newest account current. saveAccount() and
 * setCurrentAccount() write through storeAccount(), which seals the token first and refuses to
 * store it in the clear. The server list lives apart in localinfo.ini, read through QSettings and
 * written whole by the settings-file helper.
 */
#include "mgr/configmsg.h"

#include "mgr/defaults.h"
#include "platform/dataprotection.h"
#include "platform/privatepaths.h"
#include "utils/paths.h"
#include "utils/settings-file.h"
#include "utils/sqlite-utils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>

#include <sqlite3.h>

namespace {

// Rows are keyed by URL text and user id together, so a REPLACE matching both overwrites the older
// row.
const char createAccountsTable[] =
    "CREATE TABLE IF NOT EXISTS Accounts (url VARCHAR(24),user_id INTEGER, token VARCHAR(40), "
    "lastVisited INTEGER,login_name VARCHAR(255), nick_name VARCHAR(255),permission VARCHAR(255), "
    "PRIMARY KEY(url, user_id))";
// Newest visit first: loadAccounts() keeps the first row of each duplicate and makes the first
// kept row current.
const char selectAccounts[] =
    " SELECT url, user_id, token, lastVisited, login_name, nick_name, permission FROM Accounts "
    "ORDER BY lastVisited DESC ";
const char replaceAccount[] =
    " REPLACE INTO  Accounts(url, user_id, token, lastVisited, login_name, nick_name, permission)  "
    "VALUES  (?, ?, ?, ?, ?, ?, ?)";
const char deleteAccount[] = "DELETE FROM Accounts WHERE url = ? AND user_id = ?";
const char updateToken[] = "UPDATE Accounts SET token = ? WHERE url = ? AND user_id = ?";

// Joins the encoded URL and the user id into one duplicate-detection key.
const QString duplicateKeySeparator = QStringLiteral("&*%^#^%$&#");

struct StoredAccount {
    QString storedUrl;
    QByteArray storedToken;
    Account account;
};

// A NULL column gives a null pointer from sqlite3_column_text, which becomes an empty string here
// and in columnBytes().
QString columnText(sqlite3_stmt *stmt, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)));
}

QByteArray columnBytes(sqlite3_stmt *stmt, int column)
{
    return QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)));
}

// A token written by an older store is plain; one that no longer opens
// (another user, a lost key) reads as logged out.
QString tokenFromStored(const QByteArray &stored)
{
    // Protection is detected from the stored bytes themselves, so plain and sealed rows can sit
    // side by side in one table.
    if (!isProtectedData(stored))
        return QString::fromUtf8(stored);
    QByteArray plain;
    return unprotectData(stored, &plain) ? QString::fromUtf8(plain) : QString();
}

bool readAccountRow(sqlite3_stmt *stmt, void *data)
{
    auto *rows = static_cast<QList<StoredAccount> *>(data);
    StoredAccount row;
    row.storedUrl = columnText(stmt, 0);
    row.storedToken = columnBytes(stmt, 2);
    // Columns follow selectAccounts: 0 url, 1 user_id, 2 token, 3 lastVisited, 4 login_name, 5
    // nick_name, 6 permission; the Account constructor takes them in its own order.
    row.account = Account(QUrl(row.storedUrl, QUrl::TolerantMode), tokenFromStored(row.storedToken),
                          sqlite3_column_int64(stmt, 1), columnText(stmt, 4), columnText(stmt, 5),
                          columnText(stmt, 6), sqlite3_column_int64(stmt, 3));
    rows->append(row);
    return true;
}

QString duplicateKey(const Account &account)
{
    return account.url.toString(QUrl::FullyEncoded) + duplicateKeySeparator + QString::number(account.user_id);
}

QString localInfoPath(const QString &configDir)
{
    return configDir + QStringLiteral("/localinfo.ini");
}

} // namespace

configMsg *configMsg::instance()
{
    // Created on the first call and never deleted; a function-local static is initialized once
    // even if two threads race.
    static configMsg *const store = new configMsg;
    return store;
}

configMsg::configMsg()
    : configPath(QDir::homePath() + QLatin1Char('/') + configDirName),
      logsPath(configPath + QStringLiteral("/logs")),
      cacheDataPath(configPath + QStringLiteral("/cache_data"))
{
    // Signals of the store belong to the GUI thread, whoever asks first.
    if (QCoreApplication::instance())
        moveToThread(QCoreApplication::instance()->thread());
}

bool configMsg::initDirsAndDb()
{
    // Cleared first so that a later successful retry reports no unusable path; the checks stop at
    // the first failure, in the order folder, cache folder, database.
    m_unusablePath.clear();
    if (!makePrivateDir(configPath))
        m_unusablePath = configPath;
    else if (!QDir().mkpath(cacheDataPath) || !QFileInfo(cacheDataPath).isDir())
        m_unusablePath = cacheDataPath;
    else if (!openAccountsDb())
        m_unusablePath = configPath + QStringLiteral("/accounts.db");
    return m_unusablePath.isEmpty();
}

bool configMsg::openAccountsDb()
{
    // Reopening closes the earlier handle first, so a second call leaves no open handle behind.
    if (db) {
        sqlite3_close(db);
        db = nullptr;
    }
    const QString path = configPath + QStringLiteral("/accounts.db");
    // sqlite3_open can hand back a handle even when it fails, so the handle is closed here and the
    // member reset to null.
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        db = nullptr;
        return false;
    }
    // Tightened after opening, because on the first run the open call is what creates the file.
    makePrivateFile(path);
    // Old token values must not linger in free pages once they are replaced.
    sqliteExec(db, "PRAGMA secure_delete = ON");
    // Success rests on the table statement alone; sqliteExec gives 0 on success here and in
    // storeAccount().
    return sqliteExec(db, createAccountsTable) == 0;
}

void configMsg::writeDefaultLogConf()
{
    QFile file(configPath + QStringLiteral("/log.conf"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // Debug level with seven days kept; truncation replaces any earlier file.
    file.write("[Log]\nLOG_LEVEL = DEBUG\nKEEP_DAYS = 7\n");
    file.close();
    makePrivateFile(file.fileName());
}

bool configMsg::reloadAccounts()
{
    // The count from loadAccounts() is dropped, so the result is true whatever loads.
    loadAccounts();
    return true;
}

int configMsg::loadAccounts()
{
    QList<StoredAccount> rows;
    // All rows are read before savedAccounts is cleared, so the walk below works on a fixed
    // snapshot.
    sqliteForEachRow(db, selectAccounts, readAccountRow, &rows);

    savedAccounts.clear();
    QSet<QString> seen;
    for (const StoredAccount &row : rows) {
        const QString key = duplicateKey(row.account);
        if (seen.contains(key)) {
            // The same server and user stored under a differently encoded URL.
            sqliteExec(db, deleteAccount, {row.storedUrl, row.account.user_id});
            continue;
        }
        seen.insert(key);
        savedAccounts.append(row.account);
        // Only non-empty tokens that are not already sealed are rewritten.
        if (!row.storedToken.isEmpty() && !isProtectedData(row.storedToken))
            protectPlainToken(row.storedUrl, row.account);
    }
    // Rows came newest first, so the first kept account becomes current; with none, current is an
    // empty Account.
    current = savedAccounts.isEmpty() ? Account() : savedAccounts.first();
    return savedAccounts.size();
}

// A plain token left by an older store is sealed right away instead of
// waiting for the next login.
void configMsg::protectPlainToken(const QString &storedUrl, const Account &account)
{
    const QByteArray sealed = protectData(account.token.toUtf8());
    // When sealing fails, the row keeps its plain token until a later load tries again.
    if (!sealed.isEmpty())
        sqliteExec(db, updateToken, {QString::fromLatin1(sealed), storedUrl, account.user_id});
}

int configMsg::storeAccount(const Account &account)
{
    QString token;
    // An empty token is stored as an empty string without sealing.
    if (!account.token.isEmpty()) {
        const QByteArray sealed = protectData(account.token.toUtf8());
        if (sealed.isEmpty())
            return -1; // never store the token in the clear
        token = QString::fromLatin1(sealed);
    }
    // Returns the sqliteExec code: 0 means stored, and the -1 above means sealing failed.
    return sqliteExec(db, replaceAccount,
                           {account.url.toString(QUrl::FullyEncoded), account.user_id, token,
                            account.lastVisited, account.login_name, account.nick_name, account.permission});
}

bool configMsg::saveAccount(Account &account)
{
    // The stamp comes before the store, so this account becomes the newest row and the reload
    // below makes it current.
    account.lastVisited = QDateTime::currentMSecsSinceEpoch();
    if (storeAccount(account) != 0) {
        qWarning("%s(%d): Set current account failed. server_url=%s, login_name=%s, user_id=%lld", __FILE_NAME__,
                 __LINE__, account.url.toString(QUrl::FullyEncoded).toUtf8().constData(),
                 account.login_name.toUtf8().constData(), static_cast<long long>(account.user_id));
        return false;
    }
    loadAccounts();
    emit accountsChanged();
    return true;
}

void configMsg::clearAccounts()
{
    // After the delete the reload finds no rows, so current becomes an empty Account.
    sqliteExec(db, "Delete from Accounts");
    loadAccounts();
    emit accountLoginOut();
}

void configMsg::logoutCurrentAccount()
{
    // The stored row keeps its token: the next start takes the account as
    // logged in again, and the server says then whether the token still holds.
    current.token.clear();
    emit accountLoginOut();
}

void configMsg::resetCurrentAccount()
{
    current = Account();
    emit accountLoginOut();
}

bool configMsg::setCurrentAccount(const QString &key)
{
    // When no saved account has the key, nothing changes and the result is true. When one does,
    // only its database row gets the new stamp; savedAccounts keeps its old order until the next
    // load.
    for (const Account &account : qAsConst(savedAccounts)) {
        if (account.lookupKey() != key)
            continue;
        current = account;
        current.lastVisited = QDateTime::currentMSecsSinceEpoch();
        return storeAccount(current) == 0;
    }
    return true;
}

QStringList configMsg::serverUrls(const QString &extra) const
{
    // Example: extra "b" with saved URLs "a" and "b" gives ["a", "b"], since duplicates drop and
    // the list is sorted.
    QStringList urls{extra};
    for (const Account &account : savedAccounts)
        urls.append(account.url.toString());
    urls.removeDuplicates();
    urls.sort();
    return urls;
}

QStringList configMsg::readServerList(QString &defServer) const
{
    // A missing file gives an empty default and an empty list.
    const QSettings settings(localInfoFile(), QSettings::IniFormat);
    defServer = settings.value(QStringLiteral("def_server")).toString();
    // The list is one comma-joined value; empty parts are skipped, so a trailing comma adds no
    // entry.
    return settings.value(QStringLiteral("server_list")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
}

bool configMsg::writeServerList(QString defServer, const QStringList &list)
{
    // Example: list [x, y] with no default writes x as the default; an empty list always writes an
    // empty default.
    if (list.isEmpty())
        defServer.clear();
    else if (defServer.isEmpty())
        defServer = list.first();
    return writeSettingsFile(localInfoFile(), {{QStringLiteral("def_server"), defServer},
                                               {QStringLiteral("server_list"), list.join(QLatin1Char(','))}});
}

bool configMsg::addServer(const QString &url)
{
    QString defServer;
    QStringList list = readServerList(defServer);
    // A server already listed returns true without writing, and the default stays as it was.
    if (list.contains(url))
        return true;
    list.append(url);
    // The first server added becomes the default when none is set yet.
    return writeServerList(defServer.isEmpty() ? url : defServer, list);
}

QString configMsg::localInfoFile() const
{
    return localInfoPath(configPath);
}

bool configMsg::removeConfigDir()
{
    // Everything goes, hidden entries too: the cache of the user's files lies
    // here. Links are removed themselves, never followed, and a configuration
    // folder that is a link loses only the link.
    removePath(configPath);
    // A dangling link reports exists() as false, so isSymLink() is checked too before the folder
    // counts as gone.
    const QFileInfo folder(configPath);
    return !folder.exists() && !folder.isSymLink();
}

bool removeDirRecursively(const QString &path)
{
    // An empty path would name the current folder, so it is refused.
    if (path.isEmpty())
        return false;
    QDir dir(path);
    // A folder that is already gone counts as removed.
    if (!dir.exists())
        return true;
    // Without QDir::Hidden the listing skips hidden entries; they stay, so their folder is kept
    // and the final rmdir returns false.
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // A link is removed itself, never followed into what it points at.
        if (entry.isDir() && !entry.isSymLink())
            removeDirRecursively(entry.absoluteFilePath());
        else
            QFile::remove(entry.absoluteFilePath());
    }
    // Only this folder: its parents (the home folder among them) are not ours.
    return QDir().rmdir(dir.absolutePath());
}
