/*
 * Reads a share link record from a reply object, and lists of them from an array. It turns the
 * server's numeric s_type into the letters "f" and "d" that displayName tests. It also builds a
 * key that separates the download and upload links of the same path.
 */
#include "api/requests/share-link.h"

#include "api/requests/request-helpers.h"
#include "utils/utils.h"

#include <QDir>
#include <QFileInfo>

namespace {

const int kShareLinkTypesRegistered = registerRecordMetaTypes<ShareLink>();

const QString fileType = QStringLiteral("f");
const QString folderType = QStringLiteral("d");

} // namespace

ShareLink ShareLink::fromJsonObject(const json_t *object)
{
    ShareLink link;
    link.user_id = jsonGetInt64(object, "user_id");
    link.creator = jsonGetInt64(object, "creator");
    link.view_cnt = qint32(jsonGetInt64(object, "view_cnt"));
    link.l_type = qint32(jsonGetInt64(object, "l_type"));
    link.secret_level = jsonGetInt(object, "secret_level", -1);
    link.ctime = jsonGetString(object, "ctime");
    // Only 0 means a file. A missing s_type, which reads as 0, gives "f", and any other number
    // gives "d".
    link.s_type = jsonGetInt64(object, "s_type") == 0 ? fileType : folderType;
    link.token = jsonGetString(object, "token");
    link.repo_id = jsonGetString(object, "repo_id");
    link.path = jsonGetString(object, "path");
    link.repo_name = jsonGetString(object, "repo_name");
    link.only_cancel = jsonGetBool(object, "only_cancel", false);
    return link;
}

std::vector<ShareLink> ShareLink::listFromJsonArray(const json_t *array, int kind)
{
    return jsonReadRepoArray(array, [kind](const json_t *element) {
        ShareLink link = fromJsonObject(element);
        link.link_kind = kind;
        // An upload link always targets a folder, whatever s_type the server sent.
        if (kind == UploadLink)
            link.s_type = folderType;
        return link;
    });
}

QString ShareLink::displayName() const
{
    return s_type == fileType ? QFileInfo(path).fileName() : QDir(path).dirName();
}

QString ShareLink::key() const
{
    // For example, repo "r1", path "/a" and an upload link with l_type 2 give "r1/aupload_link2".
    // Any kind other than DownloadLink counts as upload.
    return repo_id + path
           + (link_kind != DownloadLink ? QStringLiteral("upload_link")
                                        : QStringLiteral("down_link"))
           + QString::number(l_type);
}
