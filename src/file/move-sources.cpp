#include "file/move-sources.h"

#include "file/drive-paths.h"
#include "file/folder-mgr.h"
#include "file/main-thread-slice.h"
#include "file/repo-tree.h"
#include "platform/hidden-copies.h"
#include "utils/paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <memory>

namespace {

// "/" and "\" alike: the separators of drive paths.
bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// The separators of a path, counted up to limit + 1 at most.
int separatorsUpTo(const QString &path, int limit)
{
    int count = 0;
    for (const QChar c : path) {
        if (isSeparator(c) && ++count > limit)
            break;
    }
    return count;
}

// A path below the drive's folder ("/", a type folder, a library, ...).
// Paths of the local disk begin with "/" too here: one whose first
// component is none of the drive's type folders is a local file.
bool isBelowDriveFolder(const QString &source)
{
    if (source.isEmpty() || !isSeparator(source.at(0)))
        return false;
    int end = 1;
    while (end < source.size() && !isSeparator(source.at(end)))
        ++end;
    const QStringRef first = source.midRef(1, end - 1);
    for (qint32 type = 0; type <= 3; ++type) {
        if (first == RepoTree::typeFolderName(type))
            return true;
    }
    return false;
}

// A source that names a drive item: a drive path, or a path below the drive's folder.
bool isDriveSource(const QString &source)
{
    return source.startsWith(RepoTree::kComputerFolder) || isBelowDriveFolder(source);
}

// A drive source that ends in its library's name, no folder after it.
bool endsInLibraryName(const QString &source)
{
    if (source.startsWith(RepoTree::kComputerFolder))
        return separatorsUpTo(source, 3) == 3;
    return isBelowDriveFolder(source) && separatorsUpTo(source, 2) == 2;
}

// A "&" in a library's name splits a drive source before its library's
// folder: the piece that goes on from there, no path of its own, is put back.
// Put back, a piece without a separator leaves the source ending in its
// library's name: each piece is looked at once. False when a source grows
// longer than any drive path.
bool joinAtLibraryNames(const QStringList &pieces, QStringList *joined)
{
    bool lastIsLibrary = false;
    for (const QString &piece : pieces) {
        if (lastIsLibrary && !piece.isEmpty() && !piece.startsWith(RepoTree::kComputerFolder)
            && !isSeparator(piece.at(0))) {
            QString &last = joined->last();
            if (last.size() + 1 + piece.size() > MoveSources::kMaxSource)
                return false;
            last += QLatin1Char('&') + piece;
            lastIsLibrary = separatorsUpTo(piece, 0) == 0;
        } else {
            *joined << piece;
            lastIsLibrary = endsInLibraryName(piece);
        }
    }
    return true;
}

// Sources come joined by "&", the list perhaps ended by one, and a name may
// hold "&" as well. A piece that is no whole path, an empty piece before the
// list's end, or a local path right after a drive item (the rest of a drive
// path one of whose folders ends in "&") is part of a name: such a list names
// other items than the user's, and is not read at all.
bool splitsIntoPaths(const QStringList &pieces)
{
    bool afterPath = false;
    bool afterDriveItem = false;
    for (int i = 0; i < pieces.size(); ++i) {
        const QString &piece = pieces.at(i);
        if (piece.isEmpty()) {
            if (afterPath && i + 1 < pieces.size())
                return false;
            continue;
        }
        const bool drive = isDriveSource(piece);
        if (!(drive || piece.startsWith(QLatin1Char('/')) || piece.startsWith(QLatin1Char('\\')))
            || (afterDriveItem && !drive))
            return false;
        afterPath = true;
        afterDriveItem = drive;
    }
    return true;
}

// Where a source lies: its name, and the folder that holds it, by a key of
// its own; a drive item's folder also by library and path. False when the
// source names no item of a known library.
struct SourcePlace
{
    QString name;
    QString key; // the local folder, or the drive folder's path key
    bool local = false;
    QString repoId;
    QString folder;
};

bool placeOf(const QString &source, const QString &drivePrefix, SourcePlace *place)
{
    if (!isDriveSource(source)) {
        const QFileInfo local(source);
        place->name = local.fileName();
        place->key = local.absolutePath();
        place->local = true;
        return true;
    }
    QString repoPath;
    QString localPath;
    const QString drivePath = source.startsWith(RepoTree::kComputerFolder) ? source : drivePrefix + source;
    if (FolderMgr::instance()->mapDrivePath(drivePath, place->repoId, repoPath, localPath) != 0)
        return false;
    splitFolderAndName(repoPath, &place->folder, &place->name);
    place->key = DrivePaths::pathKey(place->repoId, place->folder);
    return true;
}

// A source that "&" follows may be the start of a longer name: "a" of a
// folder "a&" that holds items whose path reads as a drive path, or the
// whole list as the one item "a&". The source's folder must hold no item
// whose name goes on from the source's own name with "&".
// A folder's names are looked at once: by the starts that "&" follows in
// them ("a" and "a&b" of "a&b&c"), each source's name is one look-up.
using Starts = QSet<QString>;

Starts startsBeforeAmpersand(const QStringList &names)
{
    Starts starts;
    for (const QString &name : names) {
        for (int at = name.indexOf(QLatin1Char('&')); at >= 0; at = name.indexOf(QLatin1Char('&'), at + 1))
            starts.insert(name.left(at));
    }
    return starts;
}

bool goesOnPastAmpersand(const QString &name, const Starts &starts)
{
    return name.isEmpty() || starts.contains(name);
}

// Whether every piece of a source list is a whole source: none that "&"
// follows names only the start of an item. The sources' folders are listed
// in turn, once each; one that cannot be listed leaves it unknown (false).
struct PieceCheck
{
    QStringList pieces;
    QString drivePrefix;
    QDeadlineTimer deadline;
    QHash<QString, Starts> listed; // by folder key
    std::function<void(bool whole)> done;
};

// The names a drive folder shows: the server's and its local cache's, read
// from the directory alone (no look at each item).
QStringList driveFolderNames(const QString &repoId, const QString &folder, const FolderMgr::Listing &listing)
{
    QStringList names;
    names.reserve(int(listing.entries.size()));
    for (const ListFilesInfo &entry : listing.entries)
        names << entry.name;
    const QString localFolder = FolderMgr::instance()->localCachePath(repoId, folder);
    if (localFolder.isEmpty())
        return names;
    const QStringList local = QDir(localFolder).entryList(
        QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::NoSort);
    for (const QString &name : local) {
        if (!platform::isHiddenCopyName(name))
            names << name;
    }
    return names;
}

void checkPiecesFrom(const std::shared_ptr<PieceCheck> &check, int index)
{
    QElapsedTimer slice;
    slice.start();
    for (; index + 1 < check->pieces.size(); ++index) {
        if (check->pieces.at(index).isEmpty())
            continue;
        if (slice.hasExpired(kMainThreadSliceMs)) {
            if (check->deadline.hasExpired()) {
                check->done(false);
                return;
            }
            QTimer::singleShot(0, FolderMgr::instance(), [check, index] { checkPiecesFrom(check, index); });
            return;
        }
        SourcePlace place;
        if (!placeOf(check->pieces.at(index), check->drivePrefix, &place)) {
            check->done(false);
            return;
        }
        if (!check->listed.contains(place.key)) {
            if (place.local) {
                check->listed.insert(place.key,
                                     startsBeforeAmpersand(QDir(place.key).entryList(
                                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)));
            } else {
                FolderMgr::instance()->getAllRepoFiles(
                    place.repoId, place.folder, false, false, check->deadline,
                    [check, index, place](const FolderMgr::Listing &listing, bool known) {
                        if (!known) {
                            check->done(false);
                            return;
                        }
                        const QStringList names = driveFolderNames(place.repoId, place.folder, listing);
                        check->listed.insert(place.key, startsBeforeAmpersand(names));
                        checkPiecesFrom(check, index);
                    },
                    true);
                return;
            }
        }
        if (goesOnPastAmpersand(place.name, check->listed.value(place.key))) {
            check->done(false);
            return;
        }
    }
    check->done(true);
}

} // namespace

QString MoveSources::drivePrefix()
{
    return RepoTree::kComputerFolder + QLatin1Char('/') + RepoTree::kDriveFolder;
}

bool MoveSources::piecesFit(const QString &text)
{
    int run = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('&') || c == QLatin1Char('|'))
            run = 0;
        else if (++run > kMaxSource)
            return false;
    }
    return true;
}

bool MoveSources::split(const QString &sources, QStringList *pieces)
{
    pieces->clear();
    // Before any look at a source: none may be longer than a path.
    if (!piecesFit(sources)) {
        qWarning("%s(%d): copy or move refused: a source is longer than any path", __FILE_NAME__, __LINE__);
        return false;
    }
    if (!joinAtLibraryNames(sources.split(QLatin1Char('&')), pieces)) {
        qWarning("%s(%d): copy or move refused: a source is longer than any path", __FILE_NAME__, __LINE__);
        return false;
    }
    if (!splitsIntoPaths(*pieces)) {
        qWarning("%s(%d): copy or move refused: a source name holds \"&\"", __FILE_NAME__, __LINE__);
        return false;
    }
    return true;
}

void MoveSources::sort(const QStringList &pieces, QStringList *driveSources, QStringList *localSources)
{
    for (const QString &source : pieces) {
        if (source.isEmpty())
            continue;
        if (source.startsWith(RepoTree::kComputerFolder))
            *driveSources << source;
        else if (isBelowDriveFolder(source))
            *driveSources << drivePrefix() + source;
        else
            *localSources << source;
    }
}

void MoveSources::checkPiecesAreWhole(const QStringList &pieces, const QDeadlineTimer &deadline,
                                      std::function<void(bool whole)> done)
{
    const QString drivePrefix = MoveSources::drivePrefix();
    auto check = std::make_shared<PieceCheck>();
    check->pieces = pieces;
    check->drivePrefix = drivePrefix;
    check->deadline = deadline;
    check->done = [done = std::move(done)](bool whole) {
        if (!whole)
            qWarning("%s(%d): copy or move refused: a source name holds \"&\"", __FILE_NAME__, __LINE__);
        done(whole);
    };
    checkPiecesFrom(check, 0);
}

