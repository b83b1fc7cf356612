/*
 * Serves the fake server's file transfer API. Account routes hand out links that are registered in
 * m_state.links. Link routes under /transfer/ use those links to send a file's bytes or to receive
 * an upload. Download links are given the file's content when they are made, while upload links
 * hold only a library id and whether they replace a file. Uploads arrive either whole or as
 * Content-Range chunks, gathered under a key of library, target path and upload id, and
 * storeUpload writes the finished bytes. fastUpload instead reuses content that any library
 * already holds with a matching digest and size.
 */
#include "transferendpoints.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

QString requestedPath(const RecordedRequest &request)
{
    // An empty result means no usable path, and every caller treats it that way.
    return FakeLibrary::normalizePath(request.queryValue("p"));
}

QString partText(const RecordedRequest &request, const QString &name)
{
    const RecordedPart *part = request.part(name);
    // A missing form part reads as empty text, so an absent parent_dir or make_parent_dir behaves
    // like an empty value.
    return part ? QString::fromUtf8(part->content) : QString();
}

ApiAnswer accessDenied()
{
    return ApiAnswer::error(403, "Access denied");
}

} // namespace

TransferEndpoints::TransferEndpoints(ServerState &state) : m_state(state) {}

void TransferEndpoints::addRoutes(ApiRouter &router)
{
    using Access = ApiRouter::Access;
    // Library routes pass their first capture as the library id. The download route passes the
    // link id. The up/update route passes the kind first and the link id second.
    const QString library = ApiRouter::LibraryPath;
    router.add("GET", library + "file/", Access::Account,
               [this](const RecordedRequest &r, const QStringList &c) { return downloadLink(r, c[0]); });
    // Whatever follows the link id is ignored; downloadLink fills it with the percent-encoded file
    // name.
    router.add("GET", "/transfer/down/([^/]+)/.*", Access::Link,
               [this](const RecordedRequest &r, const QStringList &c) { return download(r, c[0]); });
    router.add("POST", library + "fast-upload/", Access::Account,
               [this](const RecordedRequest &r, const QStringList &c) { return fastUpload(r, c[0]); });
    router.add("GET", library + "upload-link/", Access::Account,
               [this](const RecordedRequest &r, const QStringList &c) { return uploadLink(r, c[0], false); });
    router.add("GET", library + "update-link/", Access::Account,
               [this](const RecordedRequest &r, const QStringList &c) { return uploadLink(r, c[0], true); });
    router.add("GET", library + "partial-upload/", Access::Account,
               [this](const RecordedRequest &r, const QStringList &c) { return partialUpload(r, c[0], false); });
    router.add("DELETE", library + "partial-upload/", Access::Account,
               [this](const RecordedRequest &r, const QStringList &c) { return partialUpload(r, c[0], true); });
    router.add("POST", "/transfer/(up|update)/([^/]+)", Access::Link,
               [this](const RecordedRequest &r, const QStringList &c) { return receiveChunk(r, c[0], c[1]); });
}

ApiAnswer TransferEndpoints::linkAnswer(const QString &url, const QString &commitId) const
{
    // The QuotedText option answers with a bare JSON string. Otherwise the answer is an object
    // that holds commit_id only when one is given, so upload links never carry it.
    if (m_state.options().linkForm == FakeServerOptions::LinkForm::QuotedText)
        return ApiAnswer::jsonString(url);
    QJsonObject object{{"url", url}};
    if (!commitId.isEmpty())
        object.insert("commit_id", commitId);
    return ApiAnswer::json(object);
}

ApiAnswer TransferEndpoints::downloadLink(const RecordedRequest &request, const QString &id)
{
    // The third argument is false here. Upload routes pass true together with their own refusal
    // message.
    if (const auto refused = m_state.refusal(request, id, false))
        return *refused;
    const QString path = requestedPath(request);
    const auto library = m_state.model.library(id);
    if (!library || path.isEmpty() || !library->isFile(path))
        return ApiAnswer::error(404, "File not found.");
    const QString linkId = m_state.links.addDownload({id, path, library->entry(path)->content});
    // For example, path "/a/b c.txt" yields ".../transfer/down/<linkId>/b%20c.txt".
    const QString url = request.origin() + "/transfer/down/" + linkId + "/"
                        + QString::fromLatin1(QUrl::toPercentEncoding(FakeLibrary::nameOf(path)));
    return linkAnswer(url, library->headCommit);
}

ApiAnswer TransferEndpoints::download(const RecordedRequest &request, const QString &linkId)
{
    const auto link = m_state.links.download(linkId);
    if (!link)
        return accessDenied();
    // ranged answers from the content stored in the link, honouring the Range and If-Range
    // headers.
    return ApiAnswer::ranged(link->content, request.header("Range"), request.header("If-Range"));
}

ApiAnswer TransferEndpoints::fastUpload(const RecordedRequest &request, const QString &id)
{
    if (const auto refused = m_state.refusal(request, id, true, "You do not have permission to upload file."))
        return *refused;
    const QString path = requestedPath(request);
    const QString digest = request.formValue("d");
    const qint64 size = request.formValue("size").toLongLong();
    const bool replace = request.formValue("replace") == "1";
    const bool makeParents = request.formValue("make_parent_dir") == "1";
    return m_state.model.withLibraries([&](FakeModel::Libraries &libraries) {
        std::optional<QByteArray> content;
        // The loop does not stop at the first match. The content therefore comes from the last
        // library, in iteration order, that holds a file with this digest and size.
        for (const FakeLibrary &library : libraries) {
            const QString found = library.findByDigest(digest, size);
            if (!found.isEmpty())
                content = library.entry(found)->content;
        }
        FakeLibrary *target = FakeModel::find(libraries, id);
        if (!content || !target || path.isEmpty() || path == "/")
            return ApiAnswer::json(QJsonObject{{"success", false}});
        const QString folder = FakeLibrary::parentOf(path);
        // Without replace, freeName chooses a name that is free in the folder. With replace, the
        // requested name is kept and its file written over.
        const QString name = replace ? FakeLibrary::nameOf(path)
                                     : target->freeName(folder, FakeLibrary::nameOf(path));
        const QString stored = FakeLibrary::childPath(folder, name);
        const qint64 now = FakeModel::now();
        // writeFile fails when the folder is missing and parent folders may not be made.
        if (!target->writeFile(stored, *content, now, makeParents))
            return ApiAnswer::error(404, "Folder not found.");
        target->touch(now);
        return ApiAnswer::json(QJsonObject{{"success", true},
                                           {"file_id", target->objectId(stored)},
                                           {"mtime", now},
                                           {"path", stored},
                                           {"repo_id", id},
                                           {"digest", digest},
                                           {"digest_type", request.formValue("dt")}});
    });
}

ApiAnswer TransferEndpoints::uploadLink(const RecordedRequest &request, const QString &id, bool update)
{
    if (const auto refused = m_state.refusal(request, id, true, "You do not have permission to upload file."))
        return *refused;
    const QString path = requestedPath(request);
    const auto library = m_state.model.library(id);
    if (!library)
        return ApiAnswer::error(404, "Library not found.");
    // An empty path or the root is rejected before any file or folder check.
    if (path.isEmpty() || path == "/")
        return ApiAnswer::error(400, "Invalid path.");
    if (update && !library->isFile(path))
        return ApiAnswer::error(404, "File not found.");
    // A new upload needs its parent folder unless the query sets make_parent_dir to 1. When the
    // file is stored, the chunk's own make_parent_dir form part decides again.
    if (!update && !library->isFolder(FakeLibrary::parentOf(path))
        && request.queryValue("make_parent_dir") != "1")
        return ApiAnswer::error(404, "Not found.");
    // The link records only the library and the update flag. Each chunk names its target in its
    // form parts, so the path checked here is not bound to the link.
    const QString linkId = m_state.links.addUpload({id, update});
    return linkAnswer(request.origin() + (update ? "/transfer/update/" : "/transfer/up/") + linkId,
                      QString());
}

ApiAnswer TransferEndpoints::partialUpload(const RecordedRequest &request, const QString &id, bool drop)
{
    if (const auto refused = m_state.refusal(request, id, false))
        return *refused;
    // This key has to match the one receiveChunk builds from the normalized target and upload_id.
    // Otherwise the received size reads from a different collection.
    const QString key = TransferLinks::uploadKey(id, requestedPath(request), request.queryValue("upload_id"));
    if (drop) {
        // Dropping discards the bytes gathered so far under this key.
        m_state.links.dropReceived(key);
        return ApiAnswer::done();
    }
    return ApiAnswer::json(QJsonObject{{"success", true},
                                       {"received_size", m_state.links.receivedSize(key)}});
}

ApiAnswer TransferEndpoints::receiveChunk(const RecordedRequest &request, const QString &kind,
                                          const QString &linkId)
{
    const auto upload = m_state.links.upload(linkId);
    // The route segment must match the link's kind. An "up" link posted to /transfer/update/ is
    // denied, just like an unknown link.
    if (!upload || upload->update != (kind == "update"))
        return accessDenied();
    const RecordedPart *file = request.part("file");
    if (!file)
        return ApiAnswer::error(400, "No file.");
    // The part's file name is percent-decoded, so "a%20b.txt" becomes "a b.txt".
    const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(file->fileName.toUtf8()));
    const QString folder = FakeLibrary::normalizePath(partText(request, "parent_dir"));
    // An update names its file in target_file. A new upload joins parent_dir and the decoded name,
    // and the result is normalized.
    const QString target = FakeLibrary::normalizePath(
        upload->update ? partText(request, "target_file") : folder + "/" + name);
    if (target.isEmpty() || target == "/" || name.isEmpty())
        return ApiAnswer::error(400, "Invalid path.");
    const bool makeParents = partText(request, "make_parent_dir") == "1";

    // The header takes the form "bytes first-last/total".
    static const QRegularExpression rangeForm("^bytes (\\d+)-(-?\\d+)/(\\d+)$");
    const QRegularExpressionMatch range = rangeForm.match(QString::fromLatin1(request.header("Content-Range")));
    // Without a matching Content-Range header, the whole part is stored at once.
    if (!range.hasMatch())
        return storeUpload(*upload, target, file->content, makeParents);

    const qint64 first = range.captured(1).toLongLong();
    const qint64 last = range.captured(2).toLongLong();
    const qint64 total = range.captured(3).toLongLong();
    // For example, "bytes 0-99/250" needs a chunk of exactly 100 bytes.
    if (last - first + 1 != file->content.size())
        return ApiAnswer::error(400, "Content-Range does not match the chunk.");
    const QString key = TransferLinks::uploadKey(upload->libraryId, target, partText(request, "upload_id"));
    QByteArray data;
    // Only Complete falls through, with data holding the whole file. Partial answers done so the
    // client sends the next chunk. For a 250-byte file sent as 0-99, 100-199 and 200-249, the
    // first two chunks are Partial and the third is Complete.
    switch (m_state.links.appendReceived(key, first, file->content, total, &data)) {
    case TransferLinks::Chunk::OutOfOrder:
        return ApiAnswer::error(400, "Chunk out of order.");
    case TransferLinks::Chunk::TooLong:
        return ApiAnswer::error(400, "Chunk beyond the file's size.");
    case TransferLinks::Chunk::Partial:
        return ApiAnswer::done();
    case TransferLinks::Chunk::Complete:
        break;
    }
    return storeUpload(*upload, target, data, makeParents);
}

ApiAnswer TransferEndpoints::storeUpload(const TransferLinks::Upload &upload, const QString &target,
                                         const QByteArray &data, bool makeParents)
{
    return m_state.model.withLibrary(upload.libraryId, [&](FakeLibrary *library) {
        // The library may be gone by the time the last chunk arrives.
        if (!library)
            return ApiAnswer::error(404, "Library not found.");
        // An update still needs the target file to exist when the bytes are written, not only when
        // the link was made.
        if (upload.update && !library->isFile(target))
            return ApiAnswer::error(404, "File not found.");
        const QString folder = FakeLibrary::parentOf(target);
        // This follows the same naming rule as fastUpload: an update keeps the name, and a new
        // file gets a free one.
        const QString name = upload.update ? FakeLibrary::nameOf(target)
                                           : library->freeName(folder, FakeLibrary::nameOf(target));
        const QString stored = FakeLibrary::childPath(folder, name);
        const qint64 now = FakeModel::now();
        if (!library->writeFile(stored, data, now, makeParents))
            return ApiAnswer::error(404, "Folder not found.");
        library->touch(now);
        // The answer is an array of one object. Its name can differ from the sent name when
        // freeName chose another.
        return ApiAnswer::json(QJsonArray{QJsonObject{{"name", name},
                                                      {"id", library->objectId(stored)},
                                                      {"size", data.size()},
                                                      {"mtime", now}}});
    });
}
