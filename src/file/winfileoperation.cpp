#include "file/winfileoperation.h"

#include "file/stamp-store.h"
#include "file/winfileoperationmgr.h"
#include "platform/shell-change-notify.h"
#include "platform/shell-file-operation.h"
#include "utils/paths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

QString withoutOneSeparator(QString path)
{
    if (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path;
}

// Where an absolute path without ".." really leads: its deepest existing
// part with links resolved, followed by the part still to be made. A
// dangling link counts as existing and resolves to nothing.
QString resolvedPath(const QString &path)
{
    QString existing = QDir::cleanPath(path);
    QString rest;
    while (existing != QLatin1String("/") && !QFileInfo::exists(existing) && !QFileInfo(existing).isSymLink()) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        const QString name = existing.mid(slash + 1);
        rest = rest.isEmpty() ? name : pathJoin(name, rest);
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return rest.isEmpty() ? canonical : pathJoin(canonical, rest);
}

bool insideFolder(const QString &path, const QString &root)
{
    if (!QDir::isAbsolutePath(path) || !QDir::isAbsolutePath(root)
        || path.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return false;
    const QString real = resolvedPath(path);
    const QString realRoot = resolvedPath(root);
    return !realRoot.isEmpty() && (real == realRoot || real.startsWith(pathJoin(realRoot, QString())));
}

// Made and deleted on the application's thread only.
QSet<WinFileOperation *> &liveOperations()
{
    static QSet<WinFileOperation *> live;
    return live;
}

} // namespace

WinFileOperation::WinFileOperation()
{
    qRegisterMetaType<WinFileOperation *>("WinFileOperation*");
    liveOperations().insert(this);
    // Emitted by the ending thread itself, so a receiver that deletes the
    // object later finds the thread over (or waits the last moment for it).
    connect(this, &QThread::finished, this, [this] { emit signal_action_over(this, m_result, nullptr); },
            Qt::DirectConnection);
}

WinFileOperation::~WinFileOperation()
{
    liveOperations().remove(this);
    wait();
}

bool WinFileOperation::cancelAll(const QDeadlineTimer &deadline)
{
    const auto running = std::count_if(liveOperations().cbegin(), liveOperations().cend(),
                                       [](const WinFileOperation *operation) { return operation->isRunning(); });
    for (WinFileOperation *operation : liveOperations())
        operation->m_cancelled = true;
    if (running > 0)
        qDebug("%s(%d): cancelling %d local copies or moves still running", __FILE_NAME__, __LINE__, int(running));
    int left = 0;
    for (WinFileOperation *operation : liveOperations())
        left += operation->wait(deadline) ? 0 : 1;
    // Their hidden copies go when they end, or at the next start.
    if (left > 0)
        qWarning("%s(%d): %d local copies or moves have not ended", __FILE_NAME__, __LINE__, left);
    return left == 0;
}

void WinFileOperation::setup(const QString &refreshPath, const QStringList &sources, const QString &destDir,
                             const int &isCopy, const int &cancel, const QString &destRoot, const QStringList &names,
                             bool stampsFollow)
{
    m_names = names;
    m_stamps_follow = stampsFollow;
    m_cancel = cancel;
    m_sources = sources;
    m_dest_dir = withoutOneSeparator(destDir);
    m_is_copy = isCopy;
    m_refresh_path = withoutOneSeparator(refreshPath);
    m_dest_root = destRoot;
    if (!QDir(m_dest_dir).exists()) {
        if (!destinationAllowed())
            qWarning().noquote() << "not making" << m_dest_dir << "outside" << m_dest_root;
        else if (!makePath(m_dest_dir))
            qDebug().noquote() << "not find Path:" << m_dest_dir;
    }
    start(QThread::InheritPriority);
}

void WinFileOperation::run()
{
    doOperation();
}

// What the client stamped follows a local copy only to the name the caller
// knows to be the very item the server put there. A file dropped in (from
// the cache folder itself, say) is a file of its own, whatever its name: a
// move takes its record away from the place it left. A file from elsewhere
// was never stamped here.
void WinFileOperation::followStamps(const QString &source, const QString &target) const
{
    if (m_dest_root.isEmpty() || !insideFolder(source, m_dest_root))
        return;
    if (!m_names.isEmpty() && m_stamps_follow)
        StampStore::instance()->carry(source, target, m_is_copy != 0);
    else if (m_is_copy == 0 && QDir::cleanPath(source) != QDir::cleanPath(target))
        StampStore::instance()->forget(source);
}

bool WinFileOperation::destinationAllowed() const
{
    return m_dest_root.isEmpty() || insideFolder(m_dest_dir, m_dest_root);
}

// A relative source, or one that names nothing, makes the operation refuse
// the whole list before touching anything.
void WinFileOperation::doOperation()
{
    if (m_cancel != 0)
        return;
    for (QString &source : m_sources)
        source = toNativePath(source);
    QString dest = toNativePath(m_dest_dir);
    if (dest.size() > 1 && dest.endsWith(QDir::separator()))
        dest.chop(1);

    QString error;
    ShellFileStatus status = ShellFileStatus::BadDestination;
    if (destinationAllowed()) {
        const ShellFileOp op = m_is_copy != 0 ? ShellFileOp::Copy : ShellFileOp::Move;
        QStringList targets;
        status = shellFileOperation(op, m_sources, dest, &error, &targets, m_names, &m_cancelled);
        for (int i = 0; i < targets.size(); ++i) {
            if (!targets.at(i).isEmpty())
                followStamps(m_sources.at(i), targets.at(i));
        }
        m_carried = targets;
    } else {
        error = QStringLiteral("%1 lies outside %2").arg(dest, m_dest_root);
    }
    m_result = int(status);
    qDebug() << "back_ret=" << m_result;
    if (status != ShellFileStatus::Done)
        qWarning().noquote() << (m_is_copy != 0 ? "copy" : "move") << "into" << dest << "failed:" << error;
    WinFileOperationMgr::instance()->tryRefreshPath(m_refresh_path);
}

void WinFileOperation::shellChangeNotifyBurst(ShellItemIdList *itemIdList)
{
    if (!itemIdList)
        return;
    static const long kEvents[] = {
        ShellChangeDriveAddGui | ShellChangeCreate,     ShellChangeDriveAddGui | ShellChangeAttributes,
        ShellChangeDriveAddGui | ShellChangeMkdir,      ShellChangeDriveAddGui | ShellChangeUpdateItem,
        ShellChangeDriveAddGui | ShellChangeUpdateDir,  ShellChangeUpdateItem,
        ShellChangeUpdateDir,                           ShellChangeCreate,
        ShellChangeAttributes,                          ShellChangeMkdir,
    };
    for (const long event : kEvents)
        shellChangeNotify(event, itemIdList);
    shellFreeItemIdList(itemIdList);
}
