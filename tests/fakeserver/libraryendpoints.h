#pragma once
// The library list, one library, its password and head commit, folder listings
// and the details of a file or folder.

#include "apirouter.h"
#include "serverstate.h"

class LibraryEndpoints
{
public:
    explicit LibraryEndpoints(ServerState &state);
    void addRoutes(ApiRouter &router);

    static QJsonObject entryJson(const FakeLibrary &library, const QString &path);

private:
    ApiAnswer listLibraries();
    ApiAnswer getLibrary(const QString &id);
    ApiAnswer setPassword(const RecordedRequest &request, const QString &id);
    ApiAnswer headCommit(const QString &id);
    ApiAnswer listFolder(const RecordedRequest &request, const QString &id);
    ApiAnswer changeFolder(const RecordedRequest &request, const QString &id);
    ApiAnswer detail(const RecordedRequest &request, const QString &id, bool folder);

    ServerState &m_state;
};
