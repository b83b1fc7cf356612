/*
 * Fetches the share link of a library path and emits it in three forms. The URL comes from
 * shareLinkUrl. The reply gives the link, password, dates and view counts; success2 and the
 * seven-argument success carry the raw values, while the five-argument success carries wording for
 * display.
 */
#include "api/requests/get-share-link-request.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

GetShareLinkRequest::GetShareLinkRequest(const Account &account, const QString &repoId,
                                         const QString &path, const QString &type,
                                         const QString &linkType, const bool &ltpFlag)
    : CorvaneApiRequest(shareLinkUrl(account, repoId, path, type, linkType, ltpFlag), Get,
                        account.token),
      linkKey(repoId + path + linkType)
{
}

GetShareLinkRequest::~GetShareLinkRequest() = default;

void GetShareLinkRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    // The reply carries the link and its password: keep the body out of the log.
    const JsonPtr root = takeReplyJson(*this, parseReplyJson(reply, &error, false), error,
                                       "GetShareLinkRequest: ");
    if (!root)
        return;
    const json_t *object = root.get();
    const QString link = jsonGetString(object, "down_upload_link");
    QString password = jsonGetString(object, "password");
    // The server writes "None" when there is no password; it becomes an empty string.
    if (password == QLatin1String("None"))
        password.clear();
    const QString start = jsonGetString(object, "start_date");
    const QString end = jsonGetString(object, "expire_date");
    const qint64 viewCount = jsonGetInt64(object, "view_cnt");
    // JSON null: no limit on the number of views.
    const qint64 maxViews = json_is_null(json_object_get(object, "max_view_cnt"))
                                ? -1
                                : jsonGetInt64(object, "max_view_cnt");
    // Empty when there is no limit, otherwise the number, e.g. "10".
    const QString viewLimit = maxViews < 0 ? QString() : QString::number(maxViews);

    // With both dates empty nothing is shown; with only one set, the missing one reads as the
    // translated "Unset".
    const QString unset = start.isEmpty() && end.isEmpty() ? QString() : tr("Unset");
    // Views seen over the limit, e.g. "3/10", or "3/No Limit" when there is none.
    const QString views = QStringLiteral("%1/%2").arg(viewCount).arg(
        maxViews < 0 ? tr("No Limit") : QString::number(maxViews));

    emit success2(link, password, start, end, viewLimit);
    emit success(link, password, start.isEmpty() ? unset : start, end.isEmpty() ? unset : end,
                 views);
    emit success(link, password, start, end, viewLimit, is_down_up_load, is_view_del);
}
