#pragma once
// Files of the local disk dropped onto a drive folder: they go into its cache
// folder only. Choosing their names changes the names of that folder, and a
// move of files of the cache itself those of the folders they leave: it asks
// for their turns (Grants), with the names the files fill, the names they may
// take where theirs are taken, and the files themselves, all at once. Once
// the copy has begun, it lets the turns go: while its bytes are copied a drop
// holds the names it fills, not the folder. In a folder whose listing was cut
// short, a name past the entries shown may be one the server holds: there
// each file's name is asked of the server first (ServerFreeName), and a
// file takes the first numbered name that neither the folder nor the server
// holds. GUI thread only.

#include "file/claims.h"
#include "file/folder-types.h"
#include "file/grant.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class LocalDrop
{
public:
    // The drive folder dropped onto: its library, its path there, its cache folder.
    struct Target {
        QString repoId;
        QString folder;
        QString localFolder;
    };

    // done(0) once the copy has begun, done(-1) when what it needs was not
    // free before the deadline, or no name past a listing cut short could
    // be told free. The drop is owner's: once owner is gone it copies
    // nothing, and its grant goes.
    static void start(const QString &destination, const QStringList &sources, const Target &target, int copy,
                      const QDeadlineTimer &deadline, QObject *owner, std::function<void(int result)> done);

private:
    using Done = std::function<void(int result)>;
    static void startInTurn(const QString &destination, const QStringList &sources, const Target &target, int copy,
                            const QDeadlineTimer &deadline, const QPointer<QObject> &owner, const GrantPtr &grant,
                            const Done &done);
    static Claims claimsOf(const QStringList &sources, const QString &targetKey, const QString &targetLocal,
                           int copy);
    // What the grant keeps while the copy runs: a name the folder holds now
    // is not filled, the file takes a numbered one, and the turns go.
    static void keepWhatTheCopyFills(const GrantPtr &grant, const QStringList &sources, const QString &targetLocal);
    // The names the sources take in a folder whose listing was cut short;
    // names gets an empty list where one could not be told.
    static void namesPastCut(const QStringList &sources, const Target &target, const foldertypes::Listing &listing,
                             const QDeadlineTimer &deadline, std::function<void(const QStringList &names)> named);
    struct Naming;
    static void nameNext(const std::shared_ptr<Naming> &naming);
    // The path key of the drive folder that holds a file of the cache
    // folder cacheRoot; empty for a file elsewhere.
    static QString folderKeyOf(const QString &localPath, const QString &cacheRoot);
};
