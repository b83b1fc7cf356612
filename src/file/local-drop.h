#pragma once
// Files of the local disk dropped onto a drive folder: they go into its
// cache folder only. Choosing their names changes the names of that folder,
// and a move of files of the cache itself those of the folders they leave:
// it asks for their turns (Grants), with the names the files fill, the names
// they may take where theirs are taken, and the files themselves, all at
// once. Once the copy has begun, it lets the turns go: while its bytes are
// copied a drop holds the names it fills, not the folder. GUI thread only.

#include "file/claims.h"
#include "file/grant.h"

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <functional>

class LocalDrop
{
public:
    // targetKey is the folder's path key, targetLocal its cache folder;
    // done(0) once the copy has begun, done(-1) when what it needs was not
    // free before the deadline. The drop is owner's: once owner is gone it
    // copies nothing, and its grant goes.
    static void start(const QString &destination, const QStringList &sources, const QString &targetKey,
                      const QString &targetLocal, int copy, const QDeadlineTimer &deadline, QObject *owner,
                      std::function<void(int result)> done);

private:
    static Claims claimsOf(const QStringList &sources, const QString &targetKey, const QString &targetLocal,
                           int copy);
    // What the grant keeps while the copy runs: a name the folder holds now
    // is not filled, the file takes a numbered one, and the turns go.
    static void keepWhatTheCopyFills(const GrantPtr &grant, const QStringList &sources, const QString &targetLocal);
    // The path key of the drive folder that holds a file of the cache
    // folder cacheRoot; empty for a file elsewhere.
    static QString folderKeyOf(const QString &localPath, const QString &cacheRoot);
};
