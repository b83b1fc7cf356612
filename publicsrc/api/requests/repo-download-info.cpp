/*
 * Fills a RepoDownloadInfo from a variant map, reading each field under the key of the same name.
 * Missing text keys leave empty strings, and missing numbers leave 0.
 */
#include "api/requests/repo-download-info.h"

RepoDownloadInfo RepoDownloadInfo::fromMap(const QVariantMap &map)
{
    RepoDownloadInfo info;
    info.repo_version = map.value(QStringLiteral("repo_version")).toInt();
    info.relay_id = map.value(QStringLiteral("relay_id")).toString();
    info.relay_addr = map.value(QStringLiteral("relay_addr")).toString();
    info.relay_port = map.value(QStringLiteral("relay_port")).toString();
    info.email = map.value(QStringLiteral("email")).toString();
    info.token = map.value(QStringLiteral("token")).toString();
    info.repo_id = map.value(QStringLiteral("repo_id")).toString();
    info.repo_name = map.value(QStringLiteral("repo_name")).toString();
    // The flag arrives as a number: any nonzero value, such as 1, gives true, and a missing key
    // gives false.
    info.encrypted = map.value(QStringLiteral("encrypted")).toInt() != 0;
    // Only enc_version has a fallback, 1, matching the struct's default; a map without it still
    // reports version 1.
    info.enc_version = map.value(QStringLiteral("enc_version"), 1).toInt();
    info.magic = map.value(QStringLiteral("magic")).toString();
    info.random_key = map.value(QStringLiteral("random_key")).toString();
    info.user_id = map.value(QStringLiteral("user_id")).toInt();
    return info;
}
