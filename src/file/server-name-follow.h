#pragma once
// An upload the server kept under another name than the one sent (it was
// taken meanwhile, "a.txt" arriving as "a (1).txt"): the local copy goes to
// that name, as after a copy onto a taken name, before it is stamped. The
// item at the name sent is another file on the server, which the local copy
// never reads as. GUI thread only.

#include <QSharedPointer>
#include <QString>
#include <functional>

class TranTask;

class ServerNameFollow
{
public:
    // Where the local copy now is: the task's new library and local paths,
    // both empty where it could not move (the name is taken here, or the
    // file is gone).
    using Done = std::function<void(const QString &repoPath, const QString &localPath)>;

    // Moves the local copy of task, done, to task->m_server_name in its
    // folder, that name held from transfers meanwhile; done runs once after.
    static void start(const QSharedPointer<TranTask> &task, Done done);
};
