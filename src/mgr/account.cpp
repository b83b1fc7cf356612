/*
 * Builds an account and derives its lookup key and API addresses from its server URL.
 */
#include "mgr/account.h"

#include "utils/utils.h"

Account::Account(const QUrl &url, const QString &token, qint64 user_id, const QString &login_name,
                 const QString &nick_name, const QString &permission, qint64 lastVisited)
    : url(url),
      token(token),
      user_id(user_id),
      login_name(login_name),
      nick_name(nick_name),
      permission(permission),
      lastVisited(lastVisited)
{
}

QString Account::lookupKey() const
{
    // The key is the URL text followed directly by the login name, with nothing between them.
    return url.toString() + login_name;
}

QUrl Account::apiUrl(const QString &relativePath) const
{
    return urlJoin(url, relativePath);
}
