#pragma once
// The account store: the configuration folder, the saved accounts in
// accounts.db, the saved servers in localinfo.ini, and the current and the
// pending account. GUI thread only.

#include "mgr/account.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

struct sqlite3;

class configMsg : public QObject
{
    Q_OBJECT
public:
    static configMsg *instance();

    // Makes the configuration and cache_data folders and opens accounts.db;
    // on failure unusablePath() names the one that could not be.
    bool initDirsAndDb();
    QString unusablePath() const { return m_unusablePath; }
    bool openAccountsDb();
    void writeDefaultLogConf();

    bool reloadAccounts();
    int loadAccounts();
    // Stamps account.lastVisited, stores it and makes the newest saved account current.
    bool saveAccount(Account &account);
    void clearAccounts();
    // Forgets the current account's token in memory; accounts.db keeps it.
    void logoutCurrentAccount();
    void resetCurrentAccount();
    bool setCurrentAccount(const QString &key);

    Account currentAccount() const { return current; }
    Account pendingAccount() const { return pending; }
    void setPendingAccount(const Account &account) { pending = account; }
    QList<Account> accounts() const { return savedAccounts; }
    QStringList serverUrls(const QString &extra) const;

    QStringList readServerList(QString &defServer) const;
    // False when localinfo.ini cannot be written; what it held stays.
    bool writeServerList(QString defServer, const QStringList &list);
    bool addServer(const QString &url);
    QString localInfoFile() const;

    QString configDir() const { return configPath; }
    QString logsDir() const { return logsPath; }
    // Removes the configuration folder with all it holds; true when it is gone.
    bool removeConfigDir();

signals:
    void accountsChanged();
    void accountLoginOut();

private:
    configMsg();
    int storeAccount(const Account &account);
    void protectPlainToken(const QString &storedUrl, const Account &account);

    Account current;
    Account pending;
    QString configPath;
    QString logsPath;
    QString cacheDataPath;
    QString m_unusablePath;
    sqlite3 *db = nullptr;
    QList<Account> savedAccounts;
};

// Removes a folder tree; hidden entries are left in place and keep their folder.
bool removeDirRecursively(const QString &path);
