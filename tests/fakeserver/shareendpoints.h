#pragma once
// Stars, library shares, private shares of files and folders, share links and the
// share controls of an item. The shares live here, beside the libraries they name.

#include "apirouter.h"
#include "serverstate.h"

#include <mutex>
#include <vector>

class ShareEndpoints
{
public:
    explicit ShareEndpoints(ServerState &state);
    // Add before the library routes: "down-upload-link" and "privshare" are no library ids.
    void addRoutes(ApiRouter &router);

private:
    struct Share // a library shared with a user or group, or a private share of an item
    {
        qint64 id = 0;
        QString repoId;
        QString path; // empty for a library share
        QString permission;
        qint64 shareTo = 0;
        int shareToType = 0;
        QString startDate;
        QString expireDate;
        QString token; // private shares of items
    };
    struct Link {
        QString token;
        QString repoId;
        QString path;
        bool upload = false;
        QString password;
        QString startDate;
        QString expireDate;
        int maxViews = -1; // -1: no limit
    };

    ApiAnswer starredFiles();
    ApiAnswer star(const RecordedRequest &request);
    ApiAnswer unstar(const RecordedRequest &request);
    ApiAnswer shareLibrary(const RecordedRequest &request, const QString &id);
    ApiAnswer updateLibraryShare(const RecordedRequest &request, const QString &id);
    ApiAnswer unshareLibrary(const RecordedRequest &request, const QString &id);
    ApiAnswer sharedLibraries();
    ApiAnswer sharePrivately(const RecordedRequest &request, const QString &id, bool folder);
    ApiAnswer updatePrivateShare(const RecordedRequest &request, const QString &id);
    ApiAnswer unsharePrivately(const RecordedRequest &request, const QString &id);
    ApiAnswer sharedFiles();
    ApiAnswer createLink(const RecordedRequest &request, const QString &id, bool upload);
    ApiAnswer linkDetails(const RecordedRequest &request);
    ApiAnswer deleteLink(const RecordedRequest &request);
    ApiAnswer links(bool upload);
    ApiAnswer shareControls(const RecordedRequest &request);
    ApiAnswer shareControl(const RecordedRequest &request);

    // What the caller's request names does not exist or may not be changed.
    std::optional<ApiAnswer> itemRefusal(const RecordedRequest &request, const QString &id,
                                         const QString &path, bool folder);
    QString repoName(const QString &id) const;
    static QString linkAddress(const RecordedRequest &request, const Link &link);
    std::vector<Link>::iterator findLink(const RecordedRequest &request);

    ServerState &m_state;
    std::mutex m_mutex;
    std::vector<QPair<QString, QString>> m_stars; // library id, path
    std::vector<Share> m_libraryShares;
    std::vector<Share> m_privateShares;
    std::vector<Link> m_links;
    qint64 m_lastId = 0;
};
