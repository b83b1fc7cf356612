/*
 * Answers the library routes of the fake server: the library list, one library, unlocking it with
 * a password, its head commit, folder listings, folder creation and renaming, and file or folder
 * details. Each handler first asks ServerState::refusal whether the caller may use the library,
 * then works on the library inside model.withLibrary and builds JSON with the local helpers and
 * entryJson. Query and form values are read before the model is entered. Mutations stamp the
 * library through touch only when they succeed.
 */
#include "libraryendpoints.h"

#include <QDateTime>

namespace {

// The fields shared by the list and single-library answers; getLibrary overrides "type" and adds
// counts afterwards.
QJsonObject libraryJson(const FakeLibrary &library)
{
    return QJsonObject{{"id", library.id},
                       {"name", library.name},
                       {"desc", library.description},
                       {"mtime", library.mtime},
                       {"size", library.totalSize()},
                       {"encrypted", library.encrypted},
                       {"type", library.type},
                       {"permission", library.permission},
                       {"virtual", false},
                       {"owner_name", library.ownerName},
                       {"owner_type", 0},
                       {"source_type", 0}};
}

// Reads the "p" query value as a normalized path; every caller treats an empty result as an
// invalid or missing path.
QString requestedPath(const RecordedRequest &request)
{
    return FakeLibrary::normalizePath(request.queryValue("p"));
}

// Counts only the direct children of folder, keeping folders when folders is true and files
// otherwise; grandchildren are not visited.
int countOf(const FakeLibrary &library, const QString &folder, bool folders)
{
    int count = 0;
    for (const QString &name : library.childNames(folder))
        count += library.isFolder(FakeLibrary::childPath(folder, name)) == folders ? 1 : 0;
    return count;
}

} // namespace

LibraryEndpoints::LibraryEndpoints(ServerState &state) : m_state(state) {}

// Every route built on LibraryPath captures the library id as c[0]; the bare list route captures
// nothing.
void LibraryEndpoints::addRoutes(ApiRouter &router)
{
    using Access = ApiRouter::Access;
    const QString library = ApiRouter::LibraryPath;
    router.add("GET", "/api2/repos/", Access::Account,
               [this](const RecordedRequest &, const QStringList &) { return listLibraries(); });
    router.add("GET", library, Access::Account,
               [this](const RecordedRequest &, const QStringList &c) { return getLibrary(c[0]); });
    router.add("POST", library, Access::Account,
               [this](const RecordedRequest &r, const QStringList &c) { return setPassword(r, c[0]); });
    router.add("GET", library + "commit/", Access::Account,
               [this](const RecordedRequest &, const QStringList &c) { return headCommit(c[0]); });
    router.add("GET", library + "dir/", Access::Account,
               [this](const RecordedRequest &r, const QStringList &c) { return listFolder(r, c[0]); });
    router.add("POST", library + "dir/", Access::Account,
               [this](const RecordedRequest &r, const QStringList &c) { return changeFolder(r, c[0]); });
    router.add("GET", library + "dir/detail/", Access::Account,
               [this](const RecordedRequest &r, const QStringList &c) { return detail(r, c[0], true); });
    router.add("GET", library + "file/detail/", Access::Account,
               [this](const RecordedRequest &r, const QStringList &c) { return detail(r, c[0], false); });
}

// The path must name an existing entry, since entry() is dereferenced without a check; callers
// confirm existence first.
QJsonObject LibraryEndpoints::entryJson(const FakeLibrary &library, const QString &path)
{
    const FakeEntry *entry = library.entry(path);
    QJsonObject json{{"id", library.objectId(path)},
                     {"type", entry->isDir ? "dir" : "file"},
                     {"name", FakeLibrary::nameOf(path)},
                     {"path", path},
                     {"size", entry->content.size()},
                     {"mtime", entry->mtime},
                     {"permission", library.permission}};
    // A negative secretLevel leaves the key out of the JSON altogether rather than sending a
    // value.
    if (entry->secretLevel >= 0)
        json.insert("secret_level", entry->secretLevel);
    return json;
}

ApiAnswer LibraryEndpoints::listLibraries()
{
    return m_state.model.withLibraries([](FakeModel::Libraries &libraries) {
        QJsonArray list;
        for (const FakeLibrary &library : libraries)
            list.append(libraryJson(library));
        return ApiAnswer::json(list);
    });
}

ApiAnswer LibraryEndpoints::getLibrary(const QString &id)
{
    // An unknown id reaches the lambda as a null pointer, which is answered 404 before any field
    // is read.
    return m_state.model.withLibrary(id, [](FakeLibrary *library) {
        if (!library)
            return ApiAnswer::error(404, "Library not found.");
        QJsonObject json = libraryJson(*library);
        json.insert("type", "repo");
        json.insert("dir_count", countOf(*library, "/", true));
        json.insert("file_count", countOf(*library, "/", false));
        return ApiAnswer::json(json);
    });
}

ApiAnswer LibraryEndpoints::setPassword(const RecordedRequest &request, const QString &id)
{
    // Works on a copy of the library, so the password check needs no model lock while unwrapping.
    const auto library = m_state.model.library(id);
    if (!library)
        return ApiAnswer::error(404, "Library not found.");
    // An unencrypted library has no password to check, so it is refused before the field is even
    // unwrapped.
    if (!library->encrypted)
        return ApiAnswer::error(400, "Library is not encrypted.");
    ApiAnswer refusal;
    // On a badly wrapped field, unwrapField fills refusal with its 400 answer and returns nothing,
    // which is passed back unchanged.
    const auto password = m_state.unwrapField(request, "password", &refusal);
    if (!password)
        return refusal;
    if (*password != library->password)
        return ApiAnswer::error(400, "Wrong password");
    // The unlock is kept per token and library, so refusal stops answering 468 only for this
    // caller and this library.
    m_state.accounts.unlock(request.token, id);
    return ApiAnswer::done();
}

ApiAnswer LibraryEndpoints::headCommit(const QString &id)
{
    return m_state.model.withLibrary(id, [&](FakeLibrary *library) {
        if (!library)
            return ApiAnswer::error(404, "Library not found.");
        return ApiAnswer::json(QJsonObject{{"repo_id", id}, {"commit_id", library->headCommit}});
    });
}

ApiAnswer LibraryEndpoints::listFolder(const RecordedRequest &request, const QString &id)
{
    // Read access is enough to list; an unknown, locked or missing library is answered here before
    // any parsing.
    if (const auto refused = m_state.refusal(request, id, false))
        return *refused;
    const QString folder = requestedPath(request);
    const int start = qMax(0, request.queryValue("start").toInt());
    const QString limitText = request.queryValue("limit");
    const bool dirOnly = request.queryValue("dir_only") == "1";
    // The option is read once before entering the model, so a concurrent setOptions cannot change
    // the form mid-answer.
    const bool asArray = m_state.options().listingForm == FakeServerOptions::ListingForm::Array;
    return m_state.model.withLibrary(id, [&](FakeLibrary *library) {
        // An empty path means normalization rejected "p"; a file path is refused like a missing
        // folder.
        if (!library || folder.isEmpty() || !library->isFolder(folder))
            return ApiAnswer::error(404, "Folder not found.");
        QStringList listed;
        // With dir_only=1 files are dropped before paging, so start, limit and total all count
        // folders only.
        for (const QString &name : library->childNames(folder)) {
            if (!dirOnly || library->isFolder(FakeLibrary::childPath(folder, name)))
                listed << name;
        }
        // Only the page asked for is described.
        const int limit = limitText.isEmpty() ? listed.size() : qMax(0, limitText.toInt());
        QJsonArray page;
        for (int i = start; i < listed.size() && i - start < limit; ++i)
            page.append(entryJson(*library, FakeLibrary::childPath(folder, listed.at(i))));
        // The array form carries only the page, with no total, commit or has_more.
        if (asArray)
            return ApiAnswer::json(page);
        return ApiAnswer::json(QJsonObject{{"commit_id", library->headCommit},
                                           {"dir_id", library->objectId(folder)},
                                           {"entries", page},
                                           {"total", listed.size()},
                                           {"has_more", start + page.size() < listed.size()}});
    });
}

ApiAnswer LibraryEndpoints::changeFolder(const RecordedRequest &request, const QString &id)
{
    // Both operations change the library, so write permission is required.
    if (const auto refused = m_state.refusal(request, id, true))
        return *refused;
    const QString path = requestedPath(request);
    const QString operation = request.formValue("operation");
    return m_state.model.withLibrary(id, [&](FakeLibrary *library) {
        if (!library || path.isEmpty())
            return ApiAnswer::error(400, "Invalid path.");
        if (operation == "mkdir") {
            // A file or a folder already at the path blocks mkdir, and the parent must be an
            // existing folder.
            if (library->isFolder(path) || library->isFile(path))
                return ApiAnswer::error(400, "The name is already taken.");
            if (!library->isFolder(FakeLibrary::parentOf(path)))
                return ApiAnswer::error(404, "Folder not found.");
            library->makeFolder(path, FakeModel::now());
        } else if (operation == "rename") {
            // The root cannot be renamed, and a file path is answered as a missing folder.
            if (path == "/" || !library->isFolder(path))
                return ApiAnswer::error(404, "Folder not found.");
            if (!library->rename(path, request.formValue("newname")))
                return ApiAnswer::error(400, "The name is invalid or already taken.");
        } else {
            // Any other operation, an empty one included, changes nothing and leaves the library
            // untouched.
            return ApiAnswer::error(400, "Invalid operation.");
        }
        // Reached only after a successful mkdir or rename, since every failure returns before it.
        library->touch(FakeModel::now());
        return ApiAnswer::done();
    });
}

ApiAnswer LibraryEndpoints::detail(const RecordedRequest &request, const QString &id, bool folder)
{
    if (const auto refused = m_state.refusal(request, id, false))
        return *refused;
    const QString path = requestedPath(request);
    return m_state.model.withLibrary(id, [&](FakeLibrary *library) {
        // The root is not a folder for details, so "/" gets 404; for files only isFile decides.
        const bool found = library && !path.isEmpty()
                           && (folder ? library->isFolder(path) && path != "/" : library->isFile(path));
        if (!found)
            return ApiAnswer::error(404, folder ? "Folder not found." : "File not found.");
        QJsonObject data = entryJson(*library, path);
        const qint64 mtime = library->entry(path)->mtime;
        // The mtime is formatted in local time as "yyyy-MM-dd hh:mm:ss", next to the epoch value
        // that entryJson already set.
        data.insert("latest_modify",
                    QDateTime::fromSecsSinceEpoch(mtime).toString("yyyy-MM-dd hh:mm:ss"));
        // Folders also get direct-child counts of subfolders and files; files get neither key.
        if (folder) {
            data.insert("dir_counts", countOf(*library, path, true));
            data.insert("file_counts", countOf(*library, path, false));
        }
        return ApiAnswer::json(QJsonObject{{"data", data}});
    });
}
