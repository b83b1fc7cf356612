#pragma once
// Files of the local disk dropped onto a drive folder: they go into its
// cache folder only. The copy changes the names of that folder, and a move
// of files of the cache itself those of the folders they leave, so it takes
// their turns (ArrivalQueue) and keeps them until the copy is over. In the
// turns it waits, as a copy of drive items does, for the local copies into
// the folder, or out of the files it moves, that run, and for the items that
// a copy or move brings into the folder to settle (LocalCopies). GUI thread
// only.

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <functional>

class LocalDrop
{
public:
    // targetKey is the folder's path key, targetLocal its cache folder;
    // done(0) once the copy has begun, done(-1) when the turn or the end of
    // the local copies did not come before the deadline. The drop is
    // owner's: once owner is gone it copies nothing, and its turns go.
    static void start(const QString &destination, const QStringList &sources, const QString &targetKey,
                      const QString &targetLocal, int copy, const QDeadlineTimer &deadline, QObject *owner,
                      std::function<void(int result)> done);

private:
    // The path key of the drive folder that holds a file of the cache
    // folder cacheRoot; empty for a file elsewhere.
    static QString folderKeyOf(const QString &localPath, const QString &cacheRoot);
};
