/*
 * Builds the new library path from the folder of the sent path and the server's name, and the new
 * local path beside the local copy. A FileMgr::Hold on the new library path is kept inside the
 * callback until done has run. The file goes through FileMgr::copyLocalFiles into its own folder
 * under that name.
 */
#include "file/server-name-follow.h"

#include "file/drive-paths.h"
#include "file/file-mgr.h"
#include "file/tran-task.h"
#include "utils/paths.h"

#include <QDir>
#include <QFileInfo>
#include <memory>

void ServerNameFollow::start(const QSharedPointer<TranTask> &task, Done done)
{
    QString folder;
    QString sentName;
    splitFolderAndName(task->m_repo_path, &folder, &sentName);
    const QString name = task->m_server_name;
    const QString repoPath = DrivePaths::joinPath(folder, name);
    const QString from = task->m_local_path;
    const QString localFolder = QFileInfo(from).path();
    const QString to = QDir(localFolder).filePath(name);
    qDebug("%s(%d): the server kept %s as %s: its local copy follows", __FILE_NAME__, __LINE__,
           qUtf8Printable(task->m_repo_path), qUtf8Printable(name));
    // A local file at that name is another's: nothing is put over it.
    if (!QFileInfo(from).isFile() || somethingAt(to)) {
        qWarning("%s(%d): the local copy of %s cannot go to %s: it stays, unstamped", __FILE_NAME__, __LINE__,
                 qUtf8Printable(task->m_repo_path), qUtf8Printable(name));
        done(QString(), QString());
        return;
    }
    auto hold = std::make_shared<FileMgr::Hold>(task->m_repo_id, repoPath);
    FileMgr::instance()->copyLocalFiles(
        QString(), {from}, localFolder, 0,
        [hold, to, repoPath, done](const QStringList &carried) mutable {
            // Stamped only where it is still the file sent (the task checks).
            const bool moved = carried.contains(to) && QFileInfo(to).isFile();
            if (!moved)
                qWarning("%s(%d): the local copy could not move to %s", __FILE_NAME__, __LINE__,
                         qUtf8Printable(to));
            done(moved ? repoPath : QString(), moved ? to : QString());
            hold.reset();
        },
        {name});
}
