#pragma once
// Copy, move and delete items of folders, rename or create a file.

#include "apirouter.h"
#include "serverstate.h"

class FileOpEndpoints
{
public:
    explicit FileOpEndpoints(ServerState &state);
    void addRoutes(ApiRouter &router);

private:
    ApiAnswer copyOrMove(const RecordedRequest &request, const QString &sourceId, bool move);
    ApiAnswer deleteItems(const RecordedRequest &request, const QString &id);
    ApiAnswer changeFile(const RecordedRequest &request, const QString &id);

    ServerState &m_state;
};
