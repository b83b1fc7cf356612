/*
 * Drives the configMsg singleton through a fresh home folder: making the private configuration
 * folder and accounts database, saving and loading accounts with their tokens sealed at rest, the
 * server list in localinfo.ini, and folder removal. All test functions share one store and one
 * folder on disk, so their declared order matters. The first expects nothing to exist yet, the
 * next two need the folder made, and removeConfigDir must come last. init empties the Accounts
 * table and the pending account before each function. RawDb opens a second SQLite connection, so a
 * test can plant rows, read raw columns or hold a lock the store must run into.
 */
#include "mgr/configmsg.h"
#include "common/filemode.h"
#include "common/sqlitefile.h"
#include "common/testmain.h"
#include "common/warning-log.h"
#include "utils/log.h"

#include <QDirIterator>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>


namespace {

// A second connection to accounts.db.
class RawDb : public testenv::SqliteFile
{
public:
    // Opens the same accounts.db the store uses, so reads here see what the store has committed
    // and an exclusive transaction here blocks the store's writes.
    RawDb() : SqliteFile(configMsg::instance()->configDir() + "/accounts.db") {}
};

// Nick name and permission are the same for every account made here; saveStampsStoresAndSignals
// reads both back after a round trip.
Account makeAccount(const QString &url, qint64 userId, const QString &token, const QString &login = "ann")
{
    return Account(QUrl(url), token, userId, login, "Ann O'Neil", "rw", 0);
}

// Every file below the configuration folder that holds needle.
QStringList filesContaining(const QByteArray &needle)
{
    // Hidden files and every subfolder are searched. A file that cannot be opened is skipped
    // rather than counted, and each file is read whole before the search.
    QStringList hits;
    QDirIterator it(configMsg::instance()->configDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            hits << file.fileName();
    }
    return hits;
}

// Routes Qt messages into glib at warning level, so the store's warnings reach the file log.
// Passing the text through "%s" keeps any percent signs in it from being read as a format.
void forwardToFileLog(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_log(nullptr, G_LOG_LEVEL_WARNING, "%s", text.toLocal8Bit().constData());
}

} // namespace

class TestConfigMsg : public QObject
{
    Q_OBJECT

    configMsg *store = configMsg::instance();

private slots:
    // Runs first: nothing exists yet in the fresh home folder.
    void firstStartMakesPrivateFolderAndTable()
    {
        // Asking for the folder's name creates nothing: the folder must still be absent three
        // lines later.
        const QString dir = store->configDir();
        QCOMPARE(dir, QDir::homePath() + "/.quendel");
        QCOMPARE(store->logsDir(), dir + "/logs");
        QVERIFY(!QFileInfo::exists(dir));

        // initDirsAndDb makes the folder owner-only (0700), makes the cache_data folder, and makes
        // an owner-only accounts.db with exactly one table, whose CREATE statement is compared
        // text for text, composite key on url and user_id included.
        QVERIFY(store->initDirsAndDb());
        QCOMPARE(testenv::fileMode(dir), 0700);
        QVERIFY(QFileInfo(dir + "/cache_data").isDir());
        QCOMPARE(testenv::fileMode(dir + "/accounts.db"), 0600);
        RawDb raw;
        QCOMPARE(raw.column("SELECT sql FROM sqlite_master WHERE type = 'table'"),
                 QStringList{"CREATE TABLE Accounts (url VARCHAR(24),user_id INTEGER, token VARCHAR(40), "
                             "lastVisited INTEGER,login_name VARCHAR(255), nick_name VARCHAR(255),"
                             "permission VARCHAR(255), PRIMARY KEY(url, user_id))"});

        // An empty table still loads successfully, leaving no accounts and no valid current one.
        QVERIFY(store->reloadAccounts());
        QVERIFY(store->accounts().isEmpty());
        QVERIFY(!store->currentAccount().isValid());
    }

    void initFailsWhenFolderCannotBeMade()
    {
        const QString cacheData = store->configDir() + "/cache_data";
        // A regular file where cache_data belongs makes creating that folder fail, so
        // initDirsAndDb must report false. Removing the file lets a second call succeed and puts
        // cache_data back for later tests such as clearDeletesRowsOnly.
        QVERIFY(QDir(cacheData).removeRecursively());
        QFile blocker(cacheData);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!store->initDirsAndDb());
        QVERIFY(blocker.remove());
        QVERIFY(store->initDirsAndDb());
    }

    void logConfIsRewritten()
    {
        const QString path = store->configDir() + "/log.conf";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The old content is longer than the default, so any of it left after the rewrite would
        // show as trailing bytes: the file must be truncated, not just overwritten from its start.
        file.write("[Log]\nLOG_LEVEL = ERROR\nKEEP_DAYS = 30\nsomething much longer than the new content\n");
        file.close();
        store->writeDefaultLogConf();
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("[Log]\nLOG_LEVEL = DEBUG\nKEEP_DAYS = 7\n"));
        QCOMPARE(testenv::fileMode(path), 0600);
    }

    void init()
    {
        // Qt runs init before every test function, the first ones included; the existence check
        // keeps it from touching the store before firstStartMakesPrivateFolderAndTable has seen
        // the folder absent.
        if (QFileInfo::exists(store->configDir() + "/accounts.db"))
            store->clearAccounts();
        store->setPendingAccount(Account());
    }

    void saveStampsStoresAndSignals()
    {
        QSignalSpy changed(store, &configMsg::accountsChanged);
        QSignalSpy loggedOut(store, &configMsg::accountLoginOut);
        // The URL has a port and a space in its path, and the login name has an apostrophe, so
        // quoting and encoding are tested on the way into the table and back.
        Account account = makeAccount("https://files.example.test:8443/sub dir", 42, "tok-3f9a1c");
        account.login_name = "o'brien";
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        // saveAccount stamps lastVisited on the caller's own object with the current time, emits
        // accountsChanged once and does not emit accountLoginOut.
        QVERIFY(store->saveAccount(account));
        QVERIFY(account.lastVisited >= before);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(loggedOut.count(), 0);

        // After the reload the saved account is the only row and so the current one, and every
        // field must come back unchanged.
        QVERIFY(store->loadAccounts() == 1);
        const Account current = store->currentAccount();
        QCOMPARE(current.url, account.url);
        QCOMPARE(current.token, QString("tok-3f9a1c"));
        QCOMPARE(current.user_id, qint64(42));
        QCOMPARE(current.login_name, QString("o'brien"));
        QCOMPARE(current.nick_name, QString("Ann O'Neil"));
        QCOMPARE(current.permission, QString("rw"));
        QCOMPARE(current.lastVisited, account.lastVisited);
        RawDb raw;
        // The table keeps the URL in encoded form, with the space written as %20.
        QCOMPARE(raw.column("SELECT url FROM Accounts"), QStringList{"https://files.example.test:8443/sub%20dir"});
    }

    // With the file log running as at start-up, neither the database, its
    // journal, the log files nor the INI files ever hold a token.
    void tokenNeverRestsInTheClear()
    {
        // applet_log_init returning 0 starts file logging under the configuration folder, and
        // forwardToFileLog sends Qt warnings there too, so the store's own warnings land in files
        // that filesContaining scans.
        QCOMPARE(applet_log_init(store->configDir().toUtf8().constData()), 0);
        const QtMessageHandler previous = qInstallMessageHandler(forwardToFileLog);
        const QByteArray token = "secret-token-8d2e7b41c0";
        Account account = makeAccount("https://a.test", 1, token);
        QVERIFY(store->saveAccount(account));
        {
            // An exclusive transaction on the second connection makes the next save fail, which
            // runs the failure path's logging with a token in hand.
            RawDb locker;
            QVERIFY(locker.exec("BEGIN EXCLUSIVE"));
            Account refused = makeAccount("https://b.test", 2, "secret-token-refused");
            QVERIFY(!store->saveAccount(refused));
            locker.exec("ROLLBACK");
        }
        // Logging out and writing the server list give the log and the INI files more chances to
        // hold the token.
        store->logoutCurrentAccount();
        store->writeServerList("https://a.test", {"https://a.test"});
        qInstallMessageHandler(previous);

        // The failure message must be in some file, which proves the log reached disk, so the
        // empty results below mean something.
        QVERIFY(!filesContaining("Set current account failed").isEmpty());
        QCOMPARE(filesContaining(token), QStringList());
        QCOMPARE(filesContaining("secret-token-refused"), QStringList());
        RawDb raw;
        // The stored token begins with the tovrin-dp1: prefix instead of the plain value, yet
        // loading gives the plain token back.
        QVERIFY(raw.column("SELECT token FROM Accounts").value(0).startsWith("tovrin-dp1:"));
        QCOMPARE(store->loadAccounts(), 1);
        QCOMPARE(store->currentAccount().token, QString(token));
    }

    void plainTokenFromOlderStoreIsReadAndSealed()
    {
        RawDb raw;
        // A row as an older store would leave it, with the token in plain text and no prefix.
        QVERIFY(raw.exec("INSERT INTO Accounts VALUES ('https://old.test', 5, 'plain-token-77', 100, 'bo', 'Bo', 'r')"));
        // Loading accepts the plain token and rewrites the column in sealed form, and no file
        // below the folder keeps the plain text. A second load reads the sealed form back to the
        // same token.
        QCOMPARE(store->loadAccounts(), 1);
        QCOMPARE(store->currentAccount().token, QString("plain-token-77"));
        QVERIFY(store->currentAccount().isValid());
        QVERIFY(raw.column("SELECT token FROM Accounts").value(0).startsWith("tovrin-dp1:"));
        QCOMPARE(filesContaining("plain-token-77"), QStringList());
        QCOMPARE(store->loadAccounts(), 1);
        QCOMPARE(store->currentAccount().token, QString("plain-token-77"));
    }

    // Two ways to make the stored token unreadable: a prefixed value that does not open, or the
    // key file in the generic data folder removed.
    void unreadableTokenReadsLoggedOut_data()
    {
        QTest::addColumn<bool>("loseKey");
        QTest::newRow("damaged value") << false;
        QTest::newRow("key of another user") << true;
    }
    void unreadableTokenReadsLoggedOut()
    {
        QFETCH(bool, loseKey);
        Account account = makeAccount("https://a.test", 1, "tok-1");
        QVERIFY(store->saveAccount(account));
        RawDb raw;
        if (loseKey)
            QVERIFY(QFile::remove(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                  + "/tovrin-driver/data.key"));
        else
            QVERIFY(raw.exec("UPDATE Accounts SET token = 'tovrin-dp1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA'"));
        // An unreadable token does not drop the row: the account still loads with its login name
        // but is not valid, as if logged out.
        QCOMPARE(store->loadAccounts(), 1);
        QCOMPARE(store->currentAccount().login_name, QString("ann"));
        QVERIFY(!store->currentAccount().isValid());
    }

    void newestFirstAndCurrent()
    {
        RawDb raw;
        // lastVisited values 300, 900 and 600 load in descending order, b then c then a, and the
        // newest, b, becomes current.
        QVERIFY(raw.exec("INSERT INTO Accounts VALUES ('https://a.test', 1, 't1', 300, 'a', '', '')"));
        QVERIFY(raw.exec("INSERT INTO Accounts VALUES ('https://b.test', 2, 't2', 900, 'b', '', '')"));
        // NULL columns must load as empty strings rather than failing the row.
        QVERIFY(raw.exec("INSERT INTO Accounts VALUES ('https://c.test', 3, NULL, 600, NULL, NULL, NULL)"));
        QCOMPARE(store->loadAccounts(), 3);
        QStringList order;
        for (const Account &a : store->accounts())
            order << a.url.host();
        QCOMPARE(order, (QStringList{"b.test", "c.test", "a.test"}));
        QCOMPARE(store->currentAccount().login_name, QString("b"));
        const Account nulls = store->accounts().at(1);
        QVERIFY(nulls.token.isEmpty() && nulls.login_name.isEmpty() && nulls.permission.isEmpty());

        // Saving the oldest account stamps it with the current time, far above 900, so it becomes
        // current.
        Account older = store->accounts().last();
        QVERIFY(store->saveAccount(older));
        QCOMPARE(store->currentAccount().url.host(), QString("a.test"));
    }

    // One server and user stored twice under differently encoded URLs.
    void encodingDuplicatesKeepNewest()
    {
        RawDb raw;
        // Rows one and two differ only in how the space is written, so they count as one account:
        // the row with lastVisited 500 survives and the 400 row is deleted from the table. Row
        // three has another user_id and stays, giving two accounts.
        QVERIFY(raw.exec("INSERT INTO Accounts VALUES ('https://h.test/my%20drive', 9, 'new', 500, 'new', '', '')"));
        QVERIFY(raw.exec("INSERT INTO Accounts VALUES ('https://h.test/my drive', 9, 'old', 400, 'old', '', '')"));
        QVERIFY(raw.exec("INSERT INTO Accounts VALUES ('https://h.test/my drive', 10, 'oth', 300, 'other', '', '')"));
        QCOMPARE(store->loadAccounts(), 2);
        QCOMPARE(store->currentAccount().login_name, QString("new"));
        QCOMPARE(raw.column("SELECT login_name FROM Accounts ORDER BY lastVisited DESC"),
                 (QStringList{"new", "other"}));
    }

    void logoutClearsTokenInMemoryOnly()
    {
        Account account = makeAccount("https://a.test", 1, "tok-1");
        QVERIFY(store->saveAccount(account));
        QSignalSpy loggedOut(store, &configMsg::accountLoginOut);
        // Logging out emits accountLoginOut once and clears the current account's token in memory
        // only. The login name stays, and reloading from the table brings the token back.
        store->logoutCurrentAccount();
        QCOMPARE(loggedOut.count(), 1);
        QVERIFY(!store->currentAccount().isValid());
        QCOMPARE(store->currentAccount().login_name, QString("ann"));
        QCOMPARE(store->loadAccounts(), 1);
        QCOMPARE(store->currentAccount().token, QString("tok-1"));
    }

    void resetEmptiesCurrentOnly()
    {
        Account account = makeAccount("https://a.test", 1, "tok-1");
        QVERIFY(store->saveAccount(account));
        QSignalSpy loggedOut(store, &configMsg::accountLoginOut);
        // resetCurrentAccount empties the current account entirely, server URL included, yet
        // leaves the account list as it is.
        store->resetCurrentAccount();
        QCOMPARE(loggedOut.count(), 1);
        QVERIFY(!store->currentAccount().hasServerUrl());
        QCOMPARE(store->accounts().size(), 1);
    }

    void clearDeletesRowsOnly()
    {
        Account account = makeAccount("https://a.test", 1, "tok-1");
        QVERIFY(store->saveAccount(account));
        // The server list is written first so the test can show that clearAccounts leaves
        // localinfo.ini alone.
        store->writeServerList(QString(), {"https://a.test"});
        QSignalSpy loggedOut(store, &configMsg::accountLoginOut);
        // clearAccounts deletes every row and signals logout once, but keeps the server list and
        // the cache_data folder.
        store->clearAccounts();
        QCOMPARE(loggedOut.count(), 1);
        QVERIFY(store->accounts().isEmpty());
        QVERIFY(!store->currentAccount().isValid());
        RawDb raw;
        QCOMPARE(raw.column("SELECT count(*) FROM Accounts"), QStringList{"0"});
        QString def;
        QCOMPARE(store->readServerList(def), QStringList{"https://a.test"});
        QVERIFY(QFileInfo(store->configDir() + "/cache_data").isDir());
    }

    void pendingAccountIsSeparate()
    {
        Account account = makeAccount("https://a.test", 1, "tok-1");
        QVERIFY(store->saveAccount(account));
        Account pending;
        pending.url = QUrl("https://login.test");
        // The pending account is held apart from the account list, so clearing the accounts leaves
        // it as set.
        store->setPendingAccount(pending);
        QVERIFY(store->pendingAccount().hasServerUrl());
        store->clearAccounts();
        QCOMPARE(store->pendingAccount().url, QUrl("https://login.test"));
    }

    void failedSaveReportsAndLogsNoToken()
    {
        Account first = makeAccount("https://a.test", 1, "tok-1");
        QVERIFY(store->saveAccount(first));
        RawDb locker;
        // The lock is held across the save so the save fails. WarningLog collects warnings only
        // within its block, and the lock is released after it.
        QVERIFY(locker.exec("BEGIN EXCLUSIVE"));
        QSignalSpy changed(store, &configMsg::accountsChanged);
        Account account = makeAccount("https://b.test", 2, "secret-tok-55");
        bool saved = true;
        QString all;
        {
            WarningLog warnings;
            saved = store->saveAccount(account);
            all = warnings.lines.join('\n');
        }
        locker.exec("ROLLBACK");
        // A failed save returns false, emits no accountsChanged and leaves the previous account
        // current. Its warning names the server URL, login name and user id but never the token.
        QVERIFY(!saved);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(store->currentAccount().url, QUrl("https://a.test"));
        QVERIFY(all.contains("Set current account failed. server_url=https://b.test, login_name=ann, user_id=2"));
        QVERIFY(!all.contains("secret-tok-55"));
    }

    void setCurrentAccountByKey()
    {
        RawDb raw;
        QVERIFY(raw.exec("INSERT INTO Accounts VALUES ('https://a.test', 1, 't1', 300, 'a', '', '')"));
        QVERIFY(raw.exec("INSERT INTO Accounts VALUES ('https://b.test', 2, 't2', 900, 'b', '', '')"));
        store->loadAccounts();
        QSignalSpy changed(store, &configMsg::accountsChanged);
        // The key here is the URL followed by the login name. Choosing an account this way emits
        // no accountsChanged, and the choice survives the reload below even though b's row was
        // newer.
        QVERIFY(store->setCurrentAccount("https://a.testa"));
        QCOMPARE(store->currentAccount().login_name, QString("a"));
        QCOMPARE(changed.count(), 0);
        // An unknown key still returns true and leaves the current account as chosen.
        QVERIFY(store->setCurrentAccount("no such key"));
        store->loadAccounts();
        QCOMPARE(store->currentAccount().login_name, QString("a"));
        // serverUrls lists the stored accounts' URLs with the given one added after them.
        QCOMPARE(store->serverUrls("https://z.test"),
                 (QStringList{"https://a.test", "https://b.test", "https://z.test"}));
    }

    void readServerList_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("expected");
        // Empty items from doubled or trailing commas are dropped, and an empty string gives an
        // empty list, not one empty item.
        QTest::newRow("doubled and trailing comma") << "https://a.test,,https://b.test," << QStringList{"https://a.test", "https://b.test"};
        QTest::newRow("empty") << "" << QStringList();
        QTest::newRow("one") << "https://a.test" << QStringList{"https://a.test"};
    }
    void readServerList()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, expected);
        {
            // The block closes the QSettings so its values are on disk before the store reads the
            // file.
            QSettings ini(store->configDir() + "/localinfo.ini", QSettings::IniFormat);
            ini.setValue("server_list", stored);
            ini.setValue("def_server", "https://d.test");
        }
        QString def;
        QCOMPARE(store->readServerList(def), expected);
        QCOMPARE(def, QString("https://d.test"));
    }

    void writeServerList_data()
    {
        QTest::addColumn<QString>("def");
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("storedDef");
        QTest::addColumn<QString>("storedList");
        // Three rules: an empty list also clears the default, an empty default takes the first
        // listed server, and a default not in the list is stored as given.
        QTest::newRow("empty list clears default") << "https://a.test" << QStringList() << "" << "";
        QTest::newRow("empty default takes first") << "" << QStringList{"https://a.test", "https://b.test"}
                                                   << "https://a.test" << "https://a.test,https://b.test";
        QTest::newRow("default kept even if unlisted") << "https://z.test" << QStringList{"https://a.test"}
                                                       << "https://z.test" << "https://a.test";
    }
    void writeServerList()
    {
        QFETCH(QString, def);
        QFETCH(QStringList, list);
        QFETCH(QString, storedDef);
        QFETCH(QString, storedList);
        QVERIFY(store->writeServerList(def, list));
        const QString path = store->configDir() + "/localinfo.ini";
        QSettings ini(path, QSettings::IniFormat);
        // Keys must sit at the top level, not under a named group, and the file must stay
        // owner-only (0600).
        QCOMPARE(ini.childGroups(), QStringList());
        QCOMPARE(ini.value("def_server").toString(), storedDef);
        QCOMPARE(ini.value("server_list").toString(), storedList);
        QCOMPARE(testenv::fileMode(path), 0600);
    }

    void addServer()
    {
        // With an empty list and default, the first server added also becomes the default; later
        // ones are only appended.
        store->writeServerList(QString(), QStringList());
        store->addServer("https://a.test");
        QString def;
        QCOMPARE(store->readServerList(def), QStringList{"https://a.test"});
        QCOMPARE(def, QString("https://a.test"));

        store->addServer("https://b.test");
        QCOMPARE(store->readServerList(def), (QStringList{"https://a.test", "https://b.test"}));
        QCOMPARE(def, QString("https://a.test"));

        // Listed already: nothing changes, not even an unlisted default.
        store->writeServerList("https://z.test", {"https://a.test"});
        store->addServer("https://a.test");
        QCOMPARE(store->readServerList(def), QStringList{"https://a.test"});
        QCOMPARE(def, QString("https://z.test"));

        // Matching is case-sensitive: the same URL with a capital letter counts as new and is
        // appended.
        store->addServer("https://A.test");
        QCOMPARE(store->readServerList(def), (QStringList{"https://a.test", "https://A.test"}));
        QCOMPARE(def, QString("https://z.test"));
    }

    void removeDirRecursively_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("expected");
        // An empty path fails, while a path that does not exist counts as already removed.
        QTest::newRow("empty path") << QString() << false;
        QTest::newRow("missing") << QDir::homePath() + "/no/such/folder" << true;
    }
    void removeDirRecursively()
    {
        QFETCH(QString, path);
        QFETCH(bool, expected);
        QCOMPARE(::removeDirRecursively(path), expected);
    }

    void removeDirKeepsHiddenFilesAndParents()
    {
        const QString parent = QDir::homePath() + "/only-child";
        const QString root = parent + "/tree";
        QVERIFY(QDir().mkpath(root + "/sub/deeper"));
        QVERIFY(QFile(root + "/sub/deeper/f.txt").open(QIODevice::WriteOnly));
        QVERIFY(QFile(root + "/.hidden").open(QIODevice::WriteOnly));
        QVERIFY(QFile(root + "/plain.txt").open(QIODevice::WriteOnly));
        // A hidden file stops the removal: the call returns false after removing everything else,
        // so only .hidden is left.
        QVERIFY(!::removeDirRecursively(root));
        QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{".hidden"});

        QVERIFY(QFile::remove(root + "/.hidden"));
        // With the hidden file gone the whole tree goes, but the folder holding it stays.
        QVERIFY(::removeDirRecursively(root));
        QVERIFY(!QFileInfo::exists(root));
        QVERIFY(QFileInfo(parent).isDir()); // left empty, but not ours to remove
    }

    void removeDirDoesNotFollowLinks()
    {
        const QString outside = QDir::homePath() + "/outside";
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(QFile(outside + "/keep.txt").open(QIODevice::WriteOnly));
        const QString root = QDir::homePath() + "/linked-tree";
        QVERIFY(QDir().mkpath(root));
        // The link inside the tree points at a folder outside it. Removing the tree removes the
        // link without descending into it, so keep.txt survives.
        QVERIFY(QFile::link(outside, root + "/link-to-outside"));
        QVERIFY(::removeDirRecursively(root));
        QVERIFY(!QFileInfo::exists(root));
        QVERIFY(QFileInfo::exists(outside + "/keep.txt"));
    }

    // Runs last: uninstall removes the whole configuration folder.
    void removeConfigDir()
    {
        // Removes the configuration folder with everything in it, and nothing above it.
        QVERIFY(store->removeConfigDir());
        QVERIFY(!QFileInfo::exists(store->configDir()));
        QVERIFY(QFileInfo(QDir::homePath()).isDir());
    }
};

TOVRIN_TEST_MAIN(TestConfigMsg)
#include "tst_configmsg.moc"
