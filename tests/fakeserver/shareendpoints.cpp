/*
 * Keeps starred files, library shares, private shares and transfer links in memory for the share
 * routes, answering each request from those lists. One mutex guards all the lists and the id
 * counter, and each handler checks the library through ServerState before taking it. repoName and
 * model lookups run with that mutex held, so this lock is always taken before the model's. Share
 * ids come from one counter shared by library and private shares, so they never repeat across the
 * two lists.
 */
#include "shareendpoints.h"

#include <QJsonArray>
#include <QUuid>

#include <algorithm>

namespace {

ApiAnswer withMessage(const QByteArray &message)
{
    // A success answer with text in a "message" header, which the share routes use for their
    // notices.
    ApiAnswer answer = ApiAnswer::done();
    answer.addHeader("message", message);
    return answer;
}

QString newToken()
{
    // Id128 gives 32 hex digits with no braces or dashes; the first 20 become the token.
    return QUuid::createUuid().toString(QUuid::Id128).left(20);
}

// Drops the first share that matches; 404 when there is none.
template <typename Share, typename Match>
ApiAnswer eraseShare(std::vector<Share> &shares, Match match)
{
    // Only the first match goes, so a duplicate stays for the next call.
    const auto found = std::find_if(shares.begin(), shares.end(), match);
    if (found == shares.end())
        return ApiAnswer::error(404, "Share not found.");
    shares.erase(found);
    return ApiAnswer::done();
}

} // namespace

ShareEndpoints::ShareEndpoints(ServerState &state) : m_state(state)
{
}

void ShareEndpoints::addRoutes(ApiRouter &router)
{
    using Access = ApiRouter::Access;
    using R = const RecordedRequest &;
    using C = const QStringList &;
    const QString library = ApiRouter::LibraryPath;
    // Starred files and shares live only in this object; the model knows nothing of them.
    router.add("GET", "/api2/starredfiles/", Access::Account,
               [this](R, C) { return starredFiles(); });
    router.add("POST", "/api2/starredfiles/", Access::Account, [this](R r, C) { return star(r); });
    router.add("DELETE", "/api2/starredfiles/", Access::Account,
               [this](R r, C) { return unstar(r); });

    router.add("GET", "/api2/shared-repos/", Access::Account,
               [this](R, C) { return sharedLibraries(); });
    router.add("PUT", "/api2/shared-repos/([^/]+)/", Access::Account,
               [this](R r, C c) { return shareLibrary(r, c[0]); });
    router.add("POST", "/api2/shared-repos/([^/]+)/", Access::Account,
               [this](R r, C c) { return updateLibraryShare(r, c[0]); });
    router.add("DELETE", "/api2/shared-repos/([^/]+)/", Access::Account,
               [this](R r, C c) { return unshareLibrary(r, c[0]); });
    // Nobody shares with the fake server's one user.
    router.add("GET", "/api2/beshared-repos/", Access::Account,
               [](R, C) { return ApiAnswer::json(QJsonArray()); });
    router.add("DELETE", "/api2/beshared-repos/", Access::Account,
               [](R, C) { return ApiAnswer::error(404, "Share not found."); });

    router.add("GET", "/api2/shared-files/", Access::Account,
               [this](R, C) { return sharedFiles(); });
    router.add("POST", "/api2/repos/privshare/dir-priv-share/", Access::Account,
               [this](R r, C) { return sharePrivately(r, r.formValue("repo_id"), true); });
    router.add("PUT", library + "file-priv-share/", Access::Account,
               [this](R r, C c) { return sharePrivately(r, c[0], false); });
    router.add("POST", library + "file-priv-share/", Access::Account,
               [this](R r, C c) { return updatePrivateShare(r, c[0]); });
    router.add("DELETE", library + "file-priv-share/", Access::Account,
               [this](R r, C c) { return unsharePrivately(r, c[0]); });

    router.add("GET", "/api2/repos/down-upload-link/", Access::Account,
               [this](R r, C) { return linkDetails(r); });
    router.add("DELETE", "/api2/repos/down-upload-link/", Access::Account,
               [this](R r, C) { return deleteLink(r); });
    router.add("PUT", library + "share-link/", Access::Account,
               [this](R r, C c) { return createLink(r, c[0], false); });
    router.add("PUT", library + "upload-link/", Access::Account,
               [this](R r, C c) { return createLink(r, c[0], true); });
    router.add("GET", "/api2/shared-links/", Access::Account,
               [this](R, C) { return links(false); });
    router.add("GET", "/api2/shared-uploadlinks/", Access::Account,
               [this](R, C) { return links(true); });

    router.add("GET", "/api2/share/to/objects/", Access::Account,
               [this](R r, C) { return shareControls(r); });
    router.add("GET", "/api2/share/control/", Access::Account,
               [this](R r, C) { return shareControl(r); });
}

std::optional<ApiAnswer> ShareEndpoints::itemRefusal(const RecordedRequest &request,
                                                     const QString &id, const QString &path,
                                                     bool folder)
{
    // Read access is enough to star or share; a locked or unknown library is refused before the
    // path is checked.
    if (const auto refused = m_state.refusal(request, id, false))
        return refused;
    const std::optional<FakeLibrary> library = m_state.model.library(id);
    const QString item = FakeLibrary::normalizePath(path);
    // A file path given to a folder share is answered 404, and so is a folder path given to a file
    // star.
    if (!library || item.isEmpty() || !(folder ? library->isFolder(item) : library->isFile(item)))
        return ApiAnswer::error(404, folder ? "Folder not found." : "File not found.");
    return std::nullopt;
}

QString ShareEndpoints::repoName(const QString &id) const
{
    // A copy of the library is taken just for its name; an unknown id gives an empty name.
    const std::optional<FakeLibrary> library = m_state.model.library(id);
    return library ? library->name : QString();
}

ApiAnswer ShareEndpoints::starredFiles()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QJsonArray files;
    for (const auto &star : m_stars) {
        // A star whose file has since gone stays listed with size 0.
        const std::optional<QByteArray> content
            = m_state.model.fileContent(star.first, star.second);
        files.append(QJsonObject{{"repo", star.first},
                                 {"repo_name", repoName(star.first)},
                                 {"path", star.second},
                                 {"size", content ? content->size() : 0},
                                 {"mtime", 1600000000}});
    }
    return ApiAnswer::json(files);
}

ApiAnswer ShareEndpoints::star(const RecordedRequest &request)
{
    const QString id = request.formValue("repo_id");
    const QString path = FakeLibrary::normalizePath(request.formValue("p"));
    if (const auto refused = itemRefusal(request, id, path, false))
        return *refused;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The pair is compared after normalization, so "/a" and "a/" count as one star if
    // normalizePath makes them equal.
    if (std::find(m_stars.begin(), m_stars.end(), qMakePair(id, path)) == m_stars.end())
        m_stars.push_back(qMakePair(id, path));
    return ApiAnswer::text(200, "success");
}

ApiAnswer ShareEndpoints::unstar(const RecordedRequest &request)
{
    // Unstarring checks no access and matches the normalized path, so it succeeds even if the
    // library has gone.
    const auto star = qMakePair(request.queryValue("repo_id"),
                                FakeLibrary::normalizePath(request.queryValue("p")));
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = std::find(m_stars.begin(), m_stars.end(), star);
    if (found == m_stars.end())
        return ApiAnswer::error(404, "The file is not starred.");
    m_stars.erase(found);
    return ApiAnswer::text(200, "success");
}

ApiAnswer ShareEndpoints::shareLibrary(const RecordedRequest &request, const QString &id)
{
    if (const auto refused = m_state.refusal(request, id, true))
        return *refused;
    Share share;
    share.repoId = id;
    // These values come from the query string, not the form, unlike the update route.
    share.permission = request.queryValue("permission");
    share.shareTo = request.queryValue("share_to_id").toLongLong();
    share.shareToType = request.queryValue("share_to_type").toInt();
    share.startDate = request.queryValue("start_date");
    share.expireDate = request.queryValue("expire_date");
    // Checked before the lock is taken and the id given, so a refused request uses no id.
    if (share.shareTo <= 0 || share.permission.isEmpty())
        return ApiAnswer::error(400, "Invalid arguments.");
    std::lock_guard<std::mutex> lock(m_mutex);
    share.id = ++m_lastId;
    m_libraryShares.push_back(share);
    return ApiAnswer::done();
}

ApiAnswer ShareEndpoints::updateLibraryShare(const RecordedRequest &request, const QString &id)
{
    const qint64 shareId = request.formValue("share_id").toLongLong();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Share &share : m_libraryShares) {
        if (share.id == shareId && share.repoId == id) {
            // The recipient cannot change; fields missing from the form become empty.
            share.shareToType = request.formValue("share_to_type").toInt();
            share.permission = request.formValue("permission");
            share.startDate = request.formValue("start_date");
            share.expireDate = request.formValue("expire_date");
            return ApiAnswer::done();
        }
    }
    return ApiAnswer::error(404, "Share not found.");
}

ApiAnswer ShareEndpoints::unshareLibrary(const RecordedRequest &request, const QString &id)
{
    const qint64 shareId = request.queryValue("share_id").toLongLong();
    std::lock_guard<std::mutex> lock(m_mutex);
    return eraseShare(m_libraryShares,
                      [&](const Share &s) { return s.id == shareId && s.repoId == id; });
}

ApiAnswer ShareEndpoints::sharedLibraries()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QJsonArray shares;
    for (const Share &share : m_libraryShares)
        shares.append(QJsonObject{{"share_id", share.id},
                                  {"repo_id", share.repoId},
                                  {"name", repoName(share.repoId)},
                                  {"permission", share.permission},
                                  {"is_virtual", false},
                                  {"object_id", share.shareTo},
                                  {"object_type", share.shareToType},
                                  {"start_date", share.startDate},
                                  {"expire_date", share.expireDate}});
    return ApiAnswer::json(shares);
}

ApiAnswer ShareEndpoints::sharePrivately(const RecordedRequest &request, const QString &id,
                                         bool folder)
{
    const QString path = request.formValue("p");
    if (const auto refused = itemRefusal(request, id, path, folder))
        return *refused;
    Share share;
    share.repoId = id;
    share.path = FakeLibrary::normalizePath(path);
    // Folder shares read "permission" and file shares "perm"; neither is required to be set.
    share.permission = request.formValue(folder ? "permission" : "perm");
    share.shareTo = request.formValue("share_to_id").toLongLong();
    share.shareToType = request.formValue("share_to_type").toInt();
    share.startDate = request.formValue("start_date");
    share.expireDate = request.formValue("expire_date");
    // The token is made before validation, so a refused request discards one, while its id is
    // given only after.
    share.token = newToken();
    if (share.shareTo <= 0)
        return ApiAnswer::error(400, "Invalid arguments.");
    std::lock_guard<std::mutex> lock(m_mutex);
    share.id = ++m_lastId;
    m_privateShares.push_back(share);
    // The message names only the item's last path segment.
    return withMessage("Shared " + FakeLibrary::nameOf(share.path).toUtf8() + " with 1 user.");
}

ApiAnswer ShareEndpoints::updatePrivateShare(const RecordedRequest &request, const QString &id)
{
    const qint64 shareId = request.formValue("share_id").toLongLong();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Share &share : m_privateShares) {
        if (share.id == shareId && share.repoId == id) {
            share.permission = request.formValue("permission");
            share.startDate = request.formValue("start_date");
            share.expireDate = request.formValue("expire_date");
            return withMessage("Share updated.");
        }
    }
    return ApiAnswer::error(404, "Share not found.");
}

ApiAnswer ShareEndpoints::unsharePrivately(const RecordedRequest &request, const QString &id)
{
    // Private shares are removed by token, not by id, together with the library id.
    const QString token = request.queryValue("t");
    std::lock_guard<std::mutex> lock(m_mutex);
    return eraseShare(m_privateShares,
                      [&](const Share &s) { return s.token == token && s.repoId == id; });
}

ApiAnswer ShareEndpoints::sharedFiles()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QJsonArray files;
    for (const Share &share : m_privateShares)
        files.append(
            QJsonObject{{"id", share.id},
                        {"repo_id", share.repoId},
                        {"repo_name", repoName(share.repoId)},
                        {"path", share.path},
                        {"token", share.token},
                        {"permission", share.permission},
                        {"s_type", m_state.model.exists(share.repoId, share.path) ? "f" : "d"},
                        {"start_date", share.startDate},
                        {"expire_date", share.expireDate},
                        {"object", share.shareTo},
                        {"object_type", share.shareToType}});
    return ApiAnswer::json(files);
}

ApiAnswer ShareEndpoints::createLink(const RecordedRequest &request, const QString &id, bool upload)
{
    // Normalized before the checks, so the stored path matches what findLink normalizes later.
    const QString path = FakeLibrary::normalizePath(request.formValue("p"));
    // Download links need read access only; upload links need write access.
    if (const auto refused = m_state.refusal(request, id, upload))
        return *refused;
    if (!m_state.model.exists(id, path))
        return ApiAnswer::error(404, "File or folder not found.");
    ApiAnswer refusal;
    // The password is unwrapped like a library password; a bad wrapper refuses the link with 400.
    const std::optional<QString> password = m_state.unwrapField(request, "passwd", &refusal);
    if (!password)
        return refusal;
    Link link;
    link.token = newToken();
    link.repoId = id;
    link.path = path;
    link.upload = upload;
    link.password = *password;
    link.startDate = request.formValue("start_date");
    link.expireDate = request.formValue("expire_date");
    bool limited = false;
    // toInt reports failure for an empty or non-numeric value, which becomes -1, read as unlimited
    // and sent as JSON null.
    const int maxViews = request.formValue("max_view_cnt").toInt(&limited);
    link.maxViews = limited ? maxViews : -1;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_links.push_back(link);
    ApiAnswer answer = ApiAnswer::done();
    // The new link's address goes back in the "location" header.
    answer.addHeader("location", linkAddress(request, link).toUtf8());
    return answer;
}

QString ShareEndpoints::linkAddress(const RecordedRequest &request, const Link &link)
{
    return request.origin() + (link.upload ? "/u/d/" : "/d/") + link.token + "/";
}

// Must be called with m_mutex held, since the iterator points into m_links.
std::vector<ShareEndpoints::Link>::iterator ShareEndpoints::findLink(const RecordedRequest &request)
{
    const QString id = request.queryValue("repo_id");
    const QString path = FakeLibrary::normalizePath(request.queryValue("p"));
    // Any link_type other than "upload", an absent one included, looks for a download link.
    const bool upload = request.queryValue("link_type") == "upload";
    return std::find_if(m_links.begin(), m_links.end(), [&](const Link &link) {
        return link.repoId == id && link.path == path && link.upload == upload;
    });
}

ApiAnswer ShareEndpoints::linkDetails(const RecordedRequest &request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto link = findLink(request);
    if (link == m_links.end())
        return ApiAnswer::error(404, "Link not found.");
    return ApiAnswer::json(QJsonObject{
        {"down_upload_link", linkAddress(request, *link)},
        {"password", link->password.isEmpty() ? "None" : link->password},
        {"start_date", link->startDate},
        {"expire_date", link->expireDate},
        {"view_cnt", 0},
        {"max_view_cnt", link->maxViews < 0 ? QJsonValue() : QJsonValue(link->maxViews)}});
}

ApiAnswer ShareEndpoints::deleteLink(const RecordedRequest &request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto link = findLink(request);
    if (link == m_links.end())
        return ApiAnswer::error(404, "Link not found.");
    // The address is built before erase, because erasing invalidates the iterator.
    const QString address = linkAddress(request, *link);
    m_links.erase(link);
    return withMessage(address.toUtf8());
}

ApiAnswer ShareEndpoints::links(bool upload)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QJsonArray found;
    for (const Link &link : m_links) {
        const std::optional<FakeLibrary> library = m_state.model.library(link.repoId);
        if (link.upload == upload)
            found.append(QJsonObject{{"token", link.token},
                                     {"repo_id", link.repoId},
                                     {"repo_name", repoName(link.repoId)},
                                     {"path", link.path},
                                     {"s_type", library && library->isFile(link.path) ? 0 : 1},
                                     {"view_cnt", 0}});
    }
    // Upload and download links are listed under different keys.
    return ApiAnswer::json(QJsonObject{{upload ? "uploadlinks" : "fileshares", found}});
}

ApiAnswer ShareEndpoints::shareControls(const RecordedRequest &request)
{
    const QString id = request.queryValue("repo_id");
    std::lock_guard<std::mutex> lock(m_mutex);
    QJsonArray controls;
    for (const Share &share : m_libraryShares) {
        // Every library share of the given library is listed whatever its path; path and type are
        // echoed from the query.
        if (share.repoId == id)
            controls.append(QJsonObject{
                {"permission", share.permission},
                {"can_inherit", 1},
                {"start_expire_date", share.startDate.isEmpty() ? "None" : share.startDate},
                {"expire_date", share.expireDate.isEmpty() ? "None" : share.expireDate},
                {"share_object",
                 QJsonObject{{"share_to", share.shareTo},
                             {"share_name", "user " + QString::number(share.shareTo)}}}});
    }
    return ApiAnswer::json(
        QJsonObject{{"message", "ok"},
                    {"data", QJsonObject{{"repo_id", id},
                                         {"path", request.queryValue("path")},
                                         {"type", request.queryValue("type").toInt()},
                                         {"share_type", request.queryValue("share_type").toInt()},
                                         {"can_multiple_share", true},
                                         {"share_controls", controls}}}});
}

ApiAnswer ShareEndpoints::shareControl(const RecordedRequest &request)
{
    const QString id = request.queryValue("repo_id");
    const qint64 shareTo = request.queryValue("share_to").toLongLong();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Share &share : m_libraryShares) {
        // Only the first share of the library to that user is described; none gives a message with
        // no data.
        if (share.repoId == id && share.shareTo == shareTo)
            return ApiAnswer::json(QJsonObject{
                {"message", "ok"},
                {"data",
                 QJsonObject{
                     {"repo_id", id},
                     {"path",
                      request.queryValue("path").isEmpty() ? "/" : request.queryValue("path")},
                     {"type", request.queryValue("type").toInt()},
                     {"permission", share.permission},
                     {"can_inherit", 1},
                     {"start_expire_date", share.startDate.isEmpty() ? "None" : share.startDate},
                     {"expire_date", share.expireDate.isEmpty() ? "None" : share.expireDate}}}});
    }
    return ApiAnswer::json(QJsonObject{{"message", "Not shared to this user."}});
}
