/*
 * Serves the account-side endpoints of the fake server. addRoutes registers each path with the
 * router, binding lambdas to this object's handlers. Handlers read the shared ServerState for
 * options and the library model, and library requests pass its refusal check first. Two pieces of
 * state live here under m_mutex. One is whether messages were marked seen, which changes what
 * unseenCount and messages report. The other is the open searches, which startSearch creates,
 * searchResults reads and dropSearch removes.
 */
#include "accountendpoints.h"

#include "pngimage.h"

#include <QJsonArray>
#include <QUuid>

namespace {

// Page size of the activity feed. With 5 libraries, start=0 returns events 0 and 1 with more true
// and more_offset 2, while start=4 returns only event 4 with more false.
const int kEventsPerPage = 2;

// Everyone the fake server knows besides the one account: the people of its directory.
QJsonArray users(const FakeServerOptions &options)
{
    // The account's own entry comes first and is filled from the options passed in, so lookUp and
    // avatar match the account as well as the fixed second user, and a change of options shows on
    // the next call.
    return QJsonArray{QJsonObject{{"id", options.userId},
                                  {"email", options.userName},
                                  {"login_name", options.loginName},
                                  {"nick_name", options.nickName},
                                  {"status", 1}},
                      QJsonObject{{"id", 8},
                                  {"email", "bob@example.com"},
                                  {"login_name", "bob"},
                                  {"nick_name", "Bob"},
                                  {"real_name", "Robert Roe"},
                                  {"telephone", "555-0100"},
                                  {"dept_name", "Sales"},
                                  {"dept_id", 3},
                                  {"status", 1}}};
}

// Messages as the server sends them: the detail is a text in single-quoted JSON.
QJsonArray messageList(bool seen)
{
    // Both messages carry the same seen flag, so the list is either all seen or all unseen;
    // unseenCount reports this list's size, so adding a message here also changes that count.
    return QJsonArray{QJsonObject{{"id", 1},
                                  {"msg_type", "user_message"},
                                  {"detail", "{'msg_from': 'bob', 'message': 'lunch?'}"},
                                  {"timestamp", "2020-05-06T10:00:00"},
                                  {"user_id", 8},
                                  {"user_name", "bob"},
                                  {"seen", seen}},
                      QJsonObject{{"id", 2},
                                  {"msg_type", "priv_file_share"},
                                  {"detail", "{'share_from': 'bob', 'file_name': 'plan.txt', "
                                             "'priv_share_token': 'f00dfeedcafe'}"},
                                  {"timestamp", "2020-05-07T10:00:00"},
                                  {"user_id", 8},
                                  {"seen", seen}}};
}

// Every file of the library below folder whose name contains pattern, folders first.
void collectMatches(const FakeLibrary &library, const QString &folder, const QString &pattern,
                    QJsonArray *hits)
{
    // Walks depth-first, testing each child's name before descending into it, so a matching folder
    // is appended ahead of any matches inside it; each hit records its parent folder as path and
    // its own name as obj_name.
    for (const QString &name : library.childNames(folder)) {
        const QString path = FakeLibrary::childPath(folder, name);
        if (name.contains(pattern, Qt::CaseInsensitive))
            hits->append(QJsonObject{{"repo_id", library.id},
                                     {"path", folder},
                                     {"obj_name", name},
                                     {"mode", library.isFolder(path) ? 040755 : 0100644}});
        // Descends into every folder whether or not the folder's own name matched.
        if (library.isFolder(path))
            collectMatches(library, path, pattern, hits);
    }
}

} // namespace

// Keeps a reference to state, which must outlive this object.
AccountEndpoints::AccountEndpoints(ServerState &state) : m_state(state)
{
}

// Each lambda captures this, so the object must stay alive as long as the router serves requests;
// c[0] and c[1] are the pattern's groups in order, as ApiRouter::find hands them over.
void AccountEndpoints::addRoutes(ApiRouter &router)
{
    using Access = ApiRouter::Access;
    using R = const RecordedRequest &;
    using C = const QStringList &;
    // Handlers of Account routes do no token check of their own; the route's access level carries
    // that requirement.
    router.add("GET", "/api2/unseen_messages/", Access::Account,
               [this](R, C) { return unseenCount(); });
    router.add("GET", "/api2/messages/", Access::Account, [this](R r, C) { return messages(r); });
    router.add("POST", "/api2/messages/", Access::Account, [this](R r, C) { return markSeen(r); });
    router.add("GET", "/api2/events/", Access::Account, [this](R r, C) { return events(r); });
    // The library id comes from the path, while the commit to compare comes from the commit_id
    // query value.
    router.add("GET", "/api2/repo_history_changes/([^/]+)/", Access::Account,
               [this](R r, C c) { return commitChanges(r, c[0]); });
    router.add("GET", "/api2/account/info/", Access::Account,
               [this](R, C) { return accountInfo(); });
    router.add("GET", "/api2/accounts/", Access::Account,
               [this](R, C) { return ApiAnswer::json(users(m_state.options())); });
    // The captured segment is matched against login names, not ids or emails.
    router.add("GET", "/api2/accounts/([^/]+)/", Access::Account,
               [this](R, C c) { return lookUp(c[0]); });
    // A fixed contact list whose one entry mirrors the second user of users().
    router.add("GET", "/api2/contacts/", Access::Account, [](R, C) {
        return ApiAnswer::json(QJsonArray{QJsonObject{{"contact_id", 8},
                                                      {"contact_email", "bob@example.com"},
                                                      {"contact_name", "Bob"},
                                                      {"contact_login_name", "bob"},
                                                      {"contact_intro", "Sales"}}});
    });
    router.add("GET", "/api2/groups/", Access::Account, [](R, C) {
        return ApiAnswer::json(QJsonArray{QJsonObject{{"id", 3}, {"name", "DevOps"}}});
    });
    // The pattern allows only digits for the size, so toInt parses it; a digit run too long for an
    // int makes toInt return 0.
    router.add("GET", "/api2/avatars/user/([^/]+)/resized/([0-9]+)/", Access::Account,
               [this](R, C c) { return avatar(c[0], c[1].toInt()); });
    router.add("GET", "/api2/search/", Access::Account, [this](R r, C) { return startSearch(r); });
    router.add("GET", "/api2/search/result/", Access::Account,
               [this](R r, C) { return searchResults(r); });
    router.add("DELETE", "/api2/search/", Access::Account,
               [this](R r, C) { return dropSearch(r); });
    router.add("GET", "/api2/check_file_preview/([^/]+)/", Access::Account,
               [this](R r, C c) { return preview(r, c[0]); });
    // The update server's own endpoint: it knows no accounts.
    router.add("GET", "/api/client-versions/", Access::Open, [this](R r, C) {
        // Refuses unless an id is given and v begins with windows-; the rest of v is not read, and
        // the answer is always the newest version from the options.
        if (r.queryValue("id").isEmpty() || !r.queryValue("v").startsWith("windows-"))
            return ApiAnswer::error(400, "Invalid arguments.");
        return ApiAnswer::json(QJsonObject{{"windows", m_state.options().latestClientVersion}});
    });
}

ApiAnswer AccountEndpoints::unseenCount()
{
    // Once marked seen the count is 0; otherwise it is the size of the message list, currently 2.
    std::lock_guard<std::mutex> lock(m_mutex);
    return ApiAnswer::json(QJsonObject{{"count", m_seen ? 0 : messageList(false).size()}});
}

ApiAnswer AccountEndpoints::messages(const RecordedRequest &request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const QString wanted = request.queryValue("seen");
    // Any non-empty seen value other than 1 counts as asking for unseen. For example, seen=0 while
    // m_seen is true gives an empty list, seen=1 gives both messages, and no filter returns both
    // with their current flag.
    if (!wanted.isEmpty() && (wanted == "1") != m_seen)
        return ApiAnswer::json(QJsonArray());
    return ApiAnswer::json(messageList(m_seen));
}

ApiAnswer AccountEndpoints::markSeen(const RecordedRequest &request)
{
    const QString seen = request.formValue("seen");
    // Validated before taking the lock; only exactly 0 or 1 is accepted, and 0 makes the messages
    // unseen again.
    if (seen != "0" && seen != "1")
        return ApiAnswer::error(400, "Invalid arguments.");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_seen = seen == "1";
    return ApiAnswer::done();
}

ApiAnswer AccountEndpoints::events(const RecordedRequest &request)
{
    // One event per library, in pages.
    QJsonArray all;
    // Library ids are read from the model on each call, so the feed follows added or removed
    // libraries; a library gone between libraryIds and library still yields an event, with an
    // empty name and commit.
    for (const QString &id : m_state.model.libraryIds()) {
        const std::optional<FakeLibrary> library = m_state.model.library(id);
        all.append(QJsonObject{{"author", m_state.options().userName},
                               {"nick", m_state.options().nickName},
                               {"repo_id", id},
                               {"repo_name", library ? library->name : QString()},
                               {"etype", "repo-create"},
                               {"commit_id", library ? library->headCommit : QString()},
                               {"time", 1600000000}});
    }
    // A missing, non-numeric or negative start reads as 0, because toInt gives 0 when parsing
    // fails.
    const int start = qMax(0, request.queryValue("start").toInt());
    QJsonArray page;
    for (int i = start; i < all.size() && i < start + kEventsPerPage; ++i)
        page.append(all.at(i));
    // more_offset is always start plus the page size, even on the last page where more is false.
    const bool more = start + kEventsPerPage < all.size();
    return ApiAnswer::json(
        QJsonObject{{"events", page}, {"more", more}, {"more_offset", start + kEventsPerPage}});
}

ApiAnswer AccountEndpoints::commitChanges(const RecordedRequest &request, const QString &id)
{
    if (const auto refused = m_state.refusal(request, id, false))
        return *refused;
    const std::optional<FakeLibrary> library = m_state.model.library(id);
    // Only the library's head commit is known here; any other commit_id gets 404.
    if (request.queryValue("commit_id") != library->headCommit)
        return ApiAnswer::error(404, "Commit not found.");
    // The head commit added everything at the top of the library.
    QJsonArray files;
    QJsonArray folders;
    // Only the top level is listed, each name prefixed with a slash, so a folder docs becomes
    // /docs and its contents are not listed separately.
    for (const QString &name : library->childNames("/"))
        (library->isFolder("/" + name) ? folders : files).append("/" + name);
    return ApiAnswer::json(QJsonObject{{"added_files", files}, {"added_dirs", folders}});
}

ApiAnswer AccountEndpoints::accountInfo()
{
    // One copy of the options, so all fields of the answer come from the same values.
    const FakeServerOptions options = m_state.options();
    qint64 usage = 0;
    for (const QString &id : m_state.model.libraryIds()) {
        // Usage is the sum over all libraries at call time; a library removed between listing and
        // lookup is skipped.
        if (const std::optional<FakeLibrary> library = m_state.model.library(id))
            usage += library->totalSize();
    }
    return ApiAnswer::json(QJsonObject{{"user_id", options.userId},
                                       {"email", options.userName},
                                       {"real_name", options.nickName},
                                       {"telephone", options.telephone},
                                       {"disk_usage", usage},
                                       {"disk_quota", 10737418240LL},
                                       {"secret_level", 2}});
}

ApiAnswer AccountEndpoints::lookUp(const QString &loginName)
{
    // Login names are compared exactly, case included; the id returned is the entry's own, so for
    // the account it is options.userId.
    for (const QJsonValue &user : users(m_state.options())) {
        if (user["login_name"].toString() == loginName)
            return ApiAnswer::json(QJsonObject{{"id", user["id"]}, {"login_name", loginName}});
    }
    return ApiAnswer::error(404, "User not found.");
}

ApiAnswer AccountEndpoints::avatar(const QString &email, int size)
{
    // Matches the email exactly; the image is squarePng's bytes for the asked size, base64-encoded
    // into the JSON, and the url is built from the user's id.
    for (const QJsonValue &user : users(m_state.options())) {
        if (user["email"].toString() == email)
            return ApiAnswer::json(QJsonObject{
                {"url", "/media/avatars/" + QString::number(user["id"].toInt()) + ".png"},
                {"avatar_data", QString::fromLatin1(squarePng(size).toBase64())},
                {"mtime", 1600000000}});
    }
    return ApiAnswer::error(404, "User not found.");
}

ApiAnswer AccountEndpoints::startSearch(const RecordedRequest &request)
{
    const QString id = request.queryValue("repo_id");
    // The library is checked when the search starts, not when its results are read; the pattern is
    // stored as sent.
    if (const auto refused = m_state.refusal(request, id, false))
        return *refused;
    // A fresh random id per search, so concurrent searches get separate entries.
    const QString taskId = QUuid::createUuid().toString(QUuid::Id128);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_searches.insert(taskId, qMakePair(id, request.queryValue("name_patt")));
    return ApiAnswer::json(QJsonObject{{"task_id", taskId}});
}

ApiAnswer AccountEndpoints::searchResults(const RecordedRequest &request)
{
    // The entry is copied under the lock and the library walk happens after it is released, so a
    // long walk does not hold m_mutex.
    QPair<QString, QString> search;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_searches.constFind(request.queryValue("task_id"));
        if (found == m_searches.constEnd())
            return ApiAnswer::error(404, "Task not found.");
        search = *found;
    }
    QJsonArray hits;
    // The library is looked up again here; if it was removed after the search started, the results
    // are empty rather than an error.
    if (const std::optional<FakeLibrary> library = m_state.model.library(search.first))
        collectMatches(*library, "/", search.second, &hits);
    const int limit = request.queryValue("limit").toInt();
    // A limit that is zero, negative or missing keeps every hit; otherwise trailing hits are
    // dropped, so 5 hits with limit=2 keep the first two.
    while (limit > 0 && hits.size() > limit)
        hits.removeLast();
    // Every search reports itself finished on the first poll.
    return ApiAnswer::json(QJsonObject{
        {"task_status", QJsonObject{{"done", 1}, {"task_result", 0}}}, {"results", hits}});
}

ApiAnswer AccountEndpoints::dropSearch(const RecordedRequest &request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // success tells whether an entry was actually removed.
    return ApiAnswer::json(
        QJsonObject{{"success", m_searches.remove(request.queryValue("tash_id")) > 0}});
}

ApiAnswer AccountEndpoints::preview(const RecordedRequest &request, const QString &id)
{
    if (const auto refused = m_state.refusal(request, id, false))
        return *refused;
    const std::optional<FakeLibrary> library = m_state.model.library(id);
    // A path that normalizes to empty, or names a folder or nothing, gets 404.
    const QString path = FakeLibrary::normalizePath(request.queryValue("p"));
    if (path.isEmpty() || !library->isFile(path))
        return ApiAnswer::error(404, "File not found.");
    return ApiAnswer::json(QJsonObject{{"status", 0},
                                       {"token", "pv-" + library->objectId(path).left(12)},
                                       {"commit_id", library->headCommit},
                                       {"err", ""},
                                       {"zipped", false}});
}
