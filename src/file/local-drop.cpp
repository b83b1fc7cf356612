#include "file/local-drop.h"

#include "file/drive-paths.h"
#include "file/file-mgr.h"
#include "file/grants.h"
#include "utils/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace {

QStringList namesOf(const QStringList &paths)
{
    QStringList names;
    for (const QString &path : paths)
        names << QFileInfo(path).fileName();
    return names;
}

} // namespace

void LocalDrop::start(const QString &destination, const QStringList &sources, const QString &targetKey,
                      const QString &targetLocal, int copy, const QDeadlineTimer &deadline, QObject *owner,
                      std::function<void(int)> done)
{
    const QPointer<QObject> wanted(owner);
    Grants::instance()->ask(
        claimsOf(sources, targetKey, targetLocal, copy), deadline,
        [=](const GrantPtr &grant) {
            if (!grant || !wanted) {
                done(-1);
                return;
            }
            keepWhatTheCopyFills(grant, sources, targetLocal);
            done(FileMgr::instance()->copyLocalFiles(destination, sources, targetLocal, copy,
                                                     [grant](const QStringList &) { grant->letGoAll(); }));
        },
        owner);
}

Claims LocalDrop::claimsOf(const QStringList &sources, const QString &targetKey, const QString &targetLocal,
                           int copy)
{
    Claims claims;
    claims.turn(targetKey);
    const QString cacheRoot = DrivePaths::accountCacheDirOf(FileMgr::instance()->account());
    for (const QString &source : sources) {
        if (copy != 0) {
            claims.source(source);
        } else {
            claims.own(source);
            const QString key = folderKeyOf(source, cacheRoot);
            if (!key.isEmpty())
                claims.turn(key);
        }
        claims.fill(QDir(targetLocal).filePath(QFileInfo(source).fileName()));
    }
    // Whether a name is taken is known only once granted: both ways are asked.
    claims.arrivals(targetLocal, namesOf(sources));
    return claims;
}

void LocalDrop::keepWhatTheCopyFills(const GrantPtr &grant, const QStringList &sources, const QString &targetLocal)
{
    Claims freed = grant->holds().turnsOnly();
    QStringList taken;
    for (const QString &name : namesOf(sources)) {
        const QString target = QDir(targetLocal).filePath(name);
        if (!QFileInfo::exists(target) && !QFileInfo(target).isSymLink())
            continue;
        if (!taken.contains(name))
            taken << name;
        freed.fill(target); // once for each source, as asked
    }
    freed.arrivals(targetLocal, namesOf(sources));
    grant->letGo(freed);
    if (taken.isEmpty())
        return;
    const QStringList held = QDir(targetLocal).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                         | QDir::NoDotAndDotDot);
    grant->add(Claims().arrivals(targetLocal, taken, held));
}

QString LocalDrop::folderKeyOf(const QString &localPath, const QString &cacheRoot)
{
    if (cacheRoot.isEmpty())
        return QString();
    const QString root = QDir::cleanPath(cacheRoot) + QLatin1Char('/');
    const QString clean = QDir::cleanPath(localPath);
    if (!clean.startsWith(root))
        return QString();
    const QString inCache = clean.mid(root.size()); // library id, then the path inside it
    const int slash = inCache.indexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QString();
    QString folder;
    QString name;
    splitFolderAndName(inCache.mid(slash), &folder, &name);
    return DrivePaths::pathKey(inCache.left(slash), folder);
}
