#pragma once
// What the server tells about the account and its surroundings: messages and
// notifications, the activity feed and commit changes, account details, the people
// and groups it knows, avatars, searches, file previews and the newest client version.

#include "apirouter.h"
#include "serverstate.h"

#include <QMap>
#include <mutex>

class AccountEndpoints
{
public:
    explicit AccountEndpoints(ServerState &state);
    void addRoutes(ApiRouter &router);

private:
    ApiAnswer unseenCount();
    ApiAnswer messages(const RecordedRequest &request);
    ApiAnswer markSeen(const RecordedRequest &request);
    ApiAnswer events(const RecordedRequest &request);
    ApiAnswer commitChanges(const RecordedRequest &request, const QString &id);
    ApiAnswer accountInfo();
    ApiAnswer lookUp(const QString &loginName);
    ApiAnswer avatar(const QString &email, int size);
    ApiAnswer startSearch(const RecordedRequest &request);
    ApiAnswer searchResults(const RecordedRequest &request);
    ApiAnswer dropSearch(const RecordedRequest &request);
    ApiAnswer preview(const RecordedRequest &request, const QString &id);

    ServerState &m_state;
    std::mutex m_mutex;
    bool m_seen = false; // whether the user has marked the messages as seen
    QMap<QString, QPair<QString, QString>> m_searches; // task id: library id, name pattern
};
