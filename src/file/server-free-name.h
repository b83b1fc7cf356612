#pragma once
// A name a new item may take in a folder whose listing was cut short: the
// listing cannot tell whether the server holds a name past the entries it
// shows, so each name the caller proposes is asked of the server
// (ServerItemLookup). The first one the server says it does not hold is the
// answer; one it holds makes the caller propose the next; any other answer,
// none by the deadline, or one held name too many, leaves none. GUI thread
// only.

#include "mgr/account.h"

#include <QDeadlineTimer>
#include <QSet>
#include <QString>
#include <functional>

class ServerFreeName
{
public:
    // The next name to ask for, given the names (in lower case) the server
    // was found to hold; empty when none is left.
    using Propose = std::function<QString(const QSet<QString> &heldByServer)>;
    // The name, or an empty one where none could be told free.
    using Done = std::function<void(const QString &name)>;

    static void start(const Account &account, const QString &repoId, const QString &folder, Propose propose,
                      const QDeadlineTimer &deadline, Done done);

private:
    struct Search;
    static void askNext(const std::shared_ptr<Search> &search);
};
