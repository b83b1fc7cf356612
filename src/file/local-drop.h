#pragma once
// Files of the local disk dropped onto a drive folder: they go into its cache
// folder only. Choosing their names changes the names of that folder, and a
// move of files of the cache itself those of the folders they leave: it asks
// for their turns (Grants), with the names the files fill, the names they may
// take where theirs are taken, and the files themselves, all at once. Once
// granted, each file gets its name: its own, or the first numbered one that
// the folder's listing does not show (whether the cache holds that item or
// not), nothing lies at on the disk, no other work holds, and no other file
// of the drop took. In a folder whose listing was cut short, a name past the
// entries shown may be one the server holds: there each name is asked of the
// server too (ServerFreeName). Where the server's entries of the folder are
// unknown (its listing failed or did not come), nothing is dropped. Once the
// copy has begun, it lets the turns go: while its bytes are copied a drop
// holds the names it fills, not the folder. GUI thread only.

#include "file/claims.h"
#include "file/folder-types.h"
#include "file/grant.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QSet>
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
    // free before the deadline, the server's entries of the folder are
    // unknown, or some file could be given no name. The drop is owner's:
    // once owner is gone it copies nothing, and its grant goes.
    static void start(const QString &destination, const QStringList &sources, const Target &target, int copy,
                      const QDeadlineTimer &deadline, QObject *owner, std::function<void(int result)> done);

private:
    using Done = std::function<void(int result)>;
    static void startInTurn(const QString &destination, const QStringList &sources, const Target &target, int copy,
                            const QDeadlineTimer &deadline, const QPointer<QObject> &owner, const GrantPtr &grant,
                            const Done &done);
    static Claims claimsOf(const QStringList &sources, const QString &targetKey, const QString &targetLocal,
                           int copy);
    // The names the sources take, one each; named gets an empty list where
    // one could not be told. The grant holds the folder meanwhile, and
    // each name once chosen.
    struct Naming;
    static void chooseNames(const QStringList &sources, const Target &target, int copy,
                            const foldertypes::Listing &listing, const QDeadlineTimer &deadline,
                            const GrantPtr &grant, std::function<void(const QStringList &names)> named);
    static void nameNext(const std::shared_ptr<Naming> &naming);
    // Takes name for the next source; false, with the search over, when it is empty.
    static bool take(const std::shared_ptr<Naming> &naming, const QString &name);
    // The first name for source that nothing takes; empty where none is left.
    static QString firstFree(const Naming &naming, const QString &source, const QSet<QString> &onServer);
    // The path key of the drive folder that holds a file of the cache
    // folder cacheRoot; empty for a file elsewhere.
    static QString folderKeyOf(const QString &localPath, const QString &cacheRoot);
};
