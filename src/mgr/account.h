#pragma once
// One server account and the extra details the server reports about it.

#include <QMetaType>
#include <QString>
#include <QUrl>

struct AccountMoreInfo {
    qint32 secret_level = -1;
    qint64 avatar_upload_date = 0;
    qint64 disk_usage = 0;
    qint64 disk_quota = 0;
    qint64 user_id = 0;
    QString org_name;
    QString dept_name;
    QString telephone;
    QString real_name;
    QString email;
    QString intro;
    QString avatars;
};

struct Account {
    QUrl url;
    QString token;
    qint64 user_id = 0;
    QString login_name;
    QString nick_name;
    QString permission;
    qint64 lastVisited = 0;
    AccountMoreInfo moreInfo;

    Account() = default;
    Account(const QUrl &url, const QString &token, qint64 user_id, const QString &login_name,
            const QString &nick_name, const QString &permission, qint64 lastVisited);

    // Logged in means the server gave us a token.
    bool isValid() const { return !token.isEmpty(); }
    // A pending login carries only its server address.
    bool hasServerUrl() const { return !url.toString().isEmpty(); }
    QString lookupKey() const;
    // The server URL joined with a relative API path by exactly one "/".
    QUrl apiUrl(const QString &relativePath) const;
};

Q_DECLARE_METATYPE(Account)
Q_DECLARE_METATYPE(AccountMoreInfo)
