#pragma once
// The process's QNetworkAccessManagers. Each runs its requests on a thread of
// Qt's own, which the process's end stops before it ends the process: no
// thread of the program's is cut off in the middle of its work.

class QNetworkAccessManager;

class NetworkManagers
{
public:
    // A new manager, without a parent; endAll deletes it unless it is deleted
    // before. On the application's thread only.
    static QNetworkAccessManager *make();

    // Aborts every reply still running on those managers, unheard by its
    // receivers, and deletes every manager with its replies: a reply pointer
    // kept elsewhere must be a QPointer. Qt's network threads have ended on
    // return. For the process's end, when no event loop runs any more.
    static void endAll();
};
