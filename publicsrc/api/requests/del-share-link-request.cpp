/*
 * Sends a DELETE to the share-link URL of a library path. It emits the text shareHeaderResult
 * reads from the reply's "message" header through both success overloads.
 */
#include "api/requests/del-share-link-request.h"

#include "api/requests/request-helpers.h"

DelShareLinkRequest::DelShareLinkRequest(const Account &account, const QString &repoId,
                                         const QString &path, const QString &type,
                                         const QString &linkType, const bool &ltpFlag,
                                         const QList<ShareLink> &links)
    : CorvaneApiRequest(shareLinkUrl(account, repoId, path, type, linkType, ltpFlag), Delete,
                        account.token),
      links(links)
{
}

DelShareLinkRequest::~DelShareLinkRequest() = default;

void DelShareLinkRequest::requestSuccess(QNetworkReply &reply)
{
    const QString result = shareHeaderResult(reply, "message");
    // The overload without flags fires first, then the one with flags. A receiver connected to
    // both hears each reply twice.
    emit success(result);
    emit success(result, is_down_up_load, is_view_del);
}
