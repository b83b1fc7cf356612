/*
 * Builds a folder-listing address in one of two forms and turns the server's reply into entries
 * tagged with the folder and library this request asked for. The first form asks for one page of
 * entries with a sort order. The second form sends only the dir_only flag. requestSuccess accepts
 * either a bare array or an object holding "entries". It then reports the same entries through
 * three signals in turn, each carrying different extra facts from the reply.
 */
#include "api/requests/list-files-request.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

#include <QPointer>

namespace {

QUrl listingUrl(const Account &account, const QString &repoId, const QString &path,
                const QString &paging)
{
    return appendedApiUrl(account, repoItemPath(repoId, QStringLiteral("dir"), path) + paging);
}

} // namespace

// The start offset is page times limit, widened to qint64 first. For example, page 2, limit 100
// and sort 1 append "&start=200&limit=100&sort=1".
ListFilesRequest::ListFilesRequest(const Account &account, const QString &repoId,
                                   const QString &path, int page, int limit, int sort)
    : CorvaneApiRequest(listingUrl(account, repoId, path,
                                   QStringLiteral("&start=%1&limit=%2&sort=%3")
                                       .arg(qint64(page) * limit)
                                       .arg(limit)
                                       .arg(sort)),
                        Get, account.token),
      path(path),
      repoId(repoId)
{
}

ListFilesRequest::ListFilesRequest(const Account &account, const QString &repoId,
                                   const QString &path, int dirOnly)
    : CorvaneApiRequest(
        listingUrl(account, repoId, path, QStringLiteral("&dir_only=%1").arg(dirOnly)), Get,
        account.token),
      path(path),
      repoId(repoId)
{
}

ListFilesRequest::~ListFilesRequest() = default;

std::vector<ListFilesInfo> ListFilesRequest::entriesFromJson(const json_t *entries) const
{
    std::vector<ListFilesInfo> infos;
    size_t index;
    const json_t *entry;
    // json_array_foreach runs zero times on a non-array or on null. A missing "entries" key
    // therefore gives an empty list, not a failure.
    json_array_foreach(entries, index, entry) {
        bool ok = true;
        ListFilesInfo info = ListFilesInfo::fromJsonObject(entry, &ok);
        // Anything but an entry object would show up as a nameless item.
        if (!ok)
            continue;
        // Every kept entry is stamped with this request's folder path and library id.
        info.parentDir = path;
        info.repoId = repoId;
        infos.push_back(info);
    }
    return infos;
}

void ListFilesRequest::requestSuccess(QNetworkReply &reply)
{
    json_error_t error;
    const JsonPtr root
        = takeReplyJson(*this, parseReplyJson(reply, &error), error, "ListFileRequest:");
    // A null root means the parse did not succeed; no success signal goes out.
    if (!root)
        return;
    // Older servers answer with a bare array and say nothing about paging.
    const bool bareArray = json_is_array(root.get());
    const std::vector<ListFilesInfo> infos
        = entriesFromJson(bareArray ? root.get() : json_object_get(root.get(), "entries"));
    // A bare array has no paging fields. Its total is the number of entries kept, and has-more is
    // always true. For example, an array of five items with one non-object gives a total of 4 and
    // hasMore true.
    const int total = bareArray ? int(infos.size()) : jsonGetInt(root.get(), "total", 0);
    const bool hasMore = bareArray || jsonGetBool(root.get(), "has_more", false);
    const QString commitId = jsonGetString(root.get(), "commit_id");
    const QString dirId = jsonGetString(root.get(), "dir_id");

    // A receiver may delete the request as soon as it hears of the listing.
    const QPointer<ListFilesRequest> self(this);
    emit success(infos);
    // Each later signal goes out only while the request still exists.
    if (self)
        emit success2(infos, total, hasMore);
    if (self)
        emit success3(infos, commitId, dirId);
}
