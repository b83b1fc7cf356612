/*
 * Serves the copy, move, delete and file create or rename endpoints against the in-memory
 * libraries. addRoutes registers four POST routes under the library path, each needing an account
 * and handing the captured library id to its handler. Each handler first asks ServerState::refusal
 * about each library involved, passing true for the libraries it changes and false for the source
 * of a copy. It then reads the folder from the query's p and the rest from the form, and does its
 * checks and changes inside one withLibraries or withLibrary call. Errors come back as
 * ApiAnswer::error with a status and message; success comes back as ApiAnswer::done.
 */
#include "fileopendpoints.h"

#include <QUrl>
#include <QUuid>

namespace {

QStringList itemNames(const RecordedRequest &request)
{
    // file_names is a colon-separated list, and empty parts are dropped: "a::b:" gives a and b,
    // while an empty field gives no names, which the handlers answer with 400.
    return request.formValue("file_names").split(':', Qt::SkipEmptyParts);
}

bool allExist(const FakeLibrary &library, const QString &folder, const QStringList &names)
{
    for (const QString &name : names) {
        const QString path = FakeLibrary::childPath(folder, name);
        // A name with a slash is refused, so each item must be a direct child of the folder; the
        // item may be either a file or a folder.
        if (name.contains('/') || (!library.isFile(path) && !library.isFolder(path)))
            return false;
    }
    return true;
}

} // namespace

FileOpEndpoints::FileOpEndpoints(ServerState &state) : m_state(state) {}

void FileOpEndpoints::addRoutes(ApiRouter &router)
{
    using Access = ApiRouter::Access;
    const QString library = ApiRouter::LibraryPath;
    router.add("POST", library + "fileops/copy/", Access::Account,
               [this](const RecordedRequest &r, const QStringList &c) { return copyOrMove(r, c[0], false); });
    router.add("POST", library + "fileops/move/", Access::Account,
               [this](const RecordedRequest &r, const QStringList &c) { return copyOrMove(r, c[0], true); });
    router.add("POST", library + "fileops/delete/", Access::Account,
               [this](const RecordedRequest &r, const QStringList &c) { return deleteItems(r, c[0]); });
    router.add("POST", library + "file/", Access::Account,
               [this](const RecordedRequest &r, const QStringList &c) { return changeFile(r, c[0]); });
}

ApiAnswer FileOpEndpoints::copyOrMove(const RecordedRequest &request, const QString &sourceId, bool move)
{
    const QString targetId = request.formValue("dst_repo");
    // Refusals come before the arguments are checked, so a refused library wins over a 400 for bad
    // arguments. The source counts as changed only for a move.
    if (const auto refused = m_state.refusal(request, sourceId, move))
        return *refused;
    if (const auto refused = m_state.refusal(request, targetId, true))
        return *refused;
    const QString sourceDir = FakeLibrary::normalizePath(request.queryValue("p"));
    const QString targetDir = FakeLibrary::normalizePath(request.formValue("dst_dir"));
    const QStringList names = itemNames(request);
    // An empty result from normalizePath for either folder, or no names at all, is answered with
    // 400 before the libraries are looked at.
    if (names.isEmpty() || sourceDir.isEmpty() || targetDir.isEmpty())
        return ApiAnswer::error(400, "Invalid arguments.");
    const FakeServerOptions::MoveInPlace moveInPlace = m_state.options().moveInPlace;

    ApiAnswer answer = m_state.model.withLibraries([&](FakeModel::Libraries &libraries) {
        FakeLibrary *source = FakeModel::find(libraries, sourceId);
        FakeLibrary *target = FakeModel::find(libraries, targetId);
        if (!source || !target)
            return ApiAnswer::error(404, "Library not found.");
        // Every check, including the existence of each item, finishes before anything is changed,
        // so a failing request leaves both libraries as they were.
        if (!target->isFolder(targetDir))
            return ApiAnswer::error(404, "Folder not found.");
        if (!allExist(*source, sourceDir, names))
            return ApiAnswer::error(404, "File not found.");
        for (const QString &name : names) {
            // Only checked within one library: a target folder inside an item being copied or
            // moved is refused with 400.
            if (source == target && FakeLibrary::isInside(targetDir, FakeLibrary::childPath(sourceDir, name)))
                return ApiAnswer::error(400, "Cannot copy or move a folder into itself.");
        }
        // Only a move counts as in place; a copy into its own folder always goes through the loop
        // below.
        const bool inPlace = move && source == target && sourceDir == targetDir;
        if (inPlace && moveInPlace == FakeServerOptions::MoveInPlace::Nothing)
            return ApiAnswer::done();
        if (inPlace && moveInPlace == FakeServerOptions::MoveInPlace::Refuse)
            return ApiAnswer::error(400, "Cannot move an item into the folder it is in.");
        for (const QString &name : names) {
            // The subtree is copied out before the source is removed, so a move keeps the item's
            // contents.
            const FakeLibrary::Tree tree = source->subtree(FakeLibrary::childPath(sourceDir, name));
            // Named before the source goes: in place, its own name is taken.
            const QString arrival = target->freeName(targetDir, name);
            if (move)
                source->remove(FakeLibrary::childPath(sourceDir, name));
            target->insertTree(targetDir, arrival, tree);
        }
        // Both libraries get a new time, the same one twice when source and target are one
        // library.
        source->touch(FakeModel::now());
        target->touch(FakeModel::now());
        return ApiAnswer::done();
    });
    // With sync "0", a successful answer gets a task_id header holding a new UUID in 32-hex-digit
    // form, but the work has already been done.
    if (answer.status == 200 && request.formValue("sync") == "0")
        answer.addHeader("task_id", QUuid::createUuid().toString(QUuid::Id128).toLatin1());
    return answer;
}

ApiAnswer FileOpEndpoints::deleteItems(const RecordedRequest &request, const QString &id)
{
    if (const auto refused = m_state.refusal(request, id, true))
        return *refused;
    const QString folder = FakeLibrary::normalizePath(request.queryValue("p"));
    const QStringList names = itemNames(request);
    // The library is looked up only after the refusal check, so a refused request never reaches
    // the 404 below.
    return m_state.model.withLibrary(id, [&](FakeLibrary *library) {
        if (!library)
            return ApiAnswer::error(404, "Library not found.");
        if (names.isEmpty() || folder.isEmpty())
            return ApiAnswer::error(400, "Invalid arguments.");
        if (!allExist(*library, folder, names))
            return ApiAnswer::error(404, "File not found.");
        // allExist has already checked every name, so when one item is missing, none are removed.
        for (const QString &name : names)
            library->remove(FakeLibrary::childPath(folder, name));
        library->touch(FakeModel::now());
        return ApiAnswer::done();
    });
}

ApiAnswer FileOpEndpoints::changeFile(const RecordedRequest &request, const QString &id)
{
    if (const auto refused = m_state.refusal(request, id, true))
        return *refused;
    const QString path = FakeLibrary::normalizePath(request.queryValue("p"));
    const QString operation = request.formValue("operation");
    const QString newName = request.formValue("newname");
    const bool redirect = m_state.options().renameFileWithRedirect;
    return m_state.model.withLibrary(id, [&](FakeLibrary *library) {
        if (!library)
            return ApiAnswer::error(404, "Library not found.");
        // The library root and a path that normalizes to empty are refused for both operations.
        if (path.isEmpty() || path == "/")
            return ApiAnswer::error(400, "Invalid path.");
        if (operation == "create") {
            if (library->isFile(path) || library->isFolder(path))
                return ApiAnswer::error(400, "The name is already taken.");
            // writeFile returning false is answered as a missing parent folder; the new file is
            // empty.
            if (!library->writeFile(path, QByteArray(), FakeModel::now(), false))
                return ApiAnswer::error(404, "Folder not found.");
        } else if (operation == "rename") {
            // Only files can be renamed; renaming a folder is answered with 404.
            if (!library->isFile(path))
                return ApiAnswer::error(404, "File not found.");
            if (!library->rename(path, newName))
                return ApiAnswer::error(400, "The name is invalid or already taken.");
        } else {
            return ApiAnswer::error(400, "Invalid operation.");
        }
        // Reached only after a successful create or rename, since every error returns earlier.
        library->touch(FakeModel::now());
        ApiAnswer answer = ApiAnswer::done();
        if (operation == "rename" && redirect) {
            const QString renamed = FakeLibrary::childPath(FakeLibrary::parentOf(path), newName);
            answer.status = 301;
            // The new path is percent-encoded whole, slashes included, so "/a b.txt" becomes
            // "%2Fa%20b.txt" after p=, on the request's own origin.
            answer.addHeader("Location", (request.origin() + "/api2/repos/" + id + "/file/?p=").toUtf8()
                                             + QUrl::toPercentEncoding(renamed));
        }
        return answer;
    });
}
