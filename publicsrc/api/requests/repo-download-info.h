#pragma once
// What the server tells a client that wants to sync a whole library.

#include <QMetaType>
#include <QString>
#include <QVariantMap>

struct RepoDownloadInfo {
    qint32 repo_version = 0;
    QString relay_id;
    QString relay_addr;
    QString relay_port;
    QString email;
    QString token;
    QString repo_id;
    QString repo_name;
    bool encrypted = false;
    qint32 enc_version = 1;
    QString magic;
    QString random_key;
    qint64 user_id = 0;

    static RepoDownloadInfo fromMap(const QVariantMap &map);
};

Q_DECLARE_METATYPE(RepoDownloadInfo)
