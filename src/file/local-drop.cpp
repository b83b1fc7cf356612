#include "file/local-drop.h"

#include "file/arrival-queue.h"
#include "file/drive-paths.h"
#include "file/file-mgr.h"
#include "file/local-copies.h"
#include "utils/paths.h"

#include <QDir>
#include <QPointer>
#include <memory>

void LocalDrop::start(const QString &destination, const QStringList &sources, const QString &targetKey,
                      const QString &targetLocal, int copy, const QDeadlineTimer &deadline, QObject *owner,
                      std::function<void(int)> done)
{
    const QPointer<QObject> wanted(owner);
    QStringList folders(targetKey);
    if (copy == 0) {
        const QString cacheRoot = DrivePaths::accountCacheDirOf(FileMgr::instance()->account());
        for (const QString &source : sources) {
            const QString key = folderKeyOf(source, cacheRoot);
            if (!key.isEmpty())
                folders << key;
        }
    }
    ArrivalQueue::instance()->enterAll(folders, deadline, [=](const ArrivalQueue::Turns &turns) {
        if (!turns || !wanted) {
            done(-1);
            return;
        }
        // The turns go with the drop's owner, also while it waits here.
        const auto waiting = std::make_shared<ArrivalQueue::Turns>(turns);
        QObject::connect(wanted, &QObject::destroyed, ArrivalQueue::instance(), [waiting] { waiting->reset(); });
        QStringList busy(targetLocal);
        busy << sources;
        LocalCopies::instance()->whenFree(busy, LocalCopies::Use::Change, deadline, [=](bool free) {
            const auto copying = std::make_shared<ArrivalQueue::Turns>(std::move(*waiting));
            waiting->reset();
            if (!free || !wanted) {
                done(-1);
                return;
            }
            done(FileMgr::instance()->copyLocalFiles(destination, sources, targetLocal, copy,
                                                     [copying](const QStringList &) { copying->reset(); }));
        });
    });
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
