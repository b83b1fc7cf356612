#include "platform/hidden-copies.h"

#include "platform/folder-entries.h"
#include "platform/owned-fd.h"
#include "platform/path-text.h"
#include "platform/random-text.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>

#include <climits>
#include <sys/stat.h>

namespace platform {

namespace {

// Ends the name of every hidden copy, so that only copies this program made
// are taken for them: a person's ".notes.20240115.partial" is no copy.
const QLatin1String kCopyMark(".tovrin-download");
// Each folder the walk is in holds a descriptor: deeper ones are left for
// the removal in that folder when a copy goes there.
constexpr int kMaxDepth = 256;

// The hidden names that copies are writing now.
QMutex &inUseMutex()
{
    static QMutex mutex;
    return mutex;
}

QSet<QByteArray> &inUse()
{
    static QSet<QByteArray> names;
    return names;
}

bool isInUse(const QByteArray &name)
{
    QMutexLocker lock(&inUseMutex());
    return inUse().contains(name);
}

int removeBelow(int folder, int depth, const std::atomic<bool> &stop)
{
    QList<QByteArray> names;
    if (!listFolder(folder, &names))
        return 0;
    int removed = 0;
    for (const QByteArray &name : names) {
        if (stop.load())
            break;
        if (isHiddenCopyName(name)) {
            struct stat found;
            const bool there = ::fstatat(folder, name.constData(), &found, AT_SYMLINK_NOFOLLOW) == 0;
            removed += there && removeLeftover(folder, name) ? 1 : 0;
            continue;
        }
        if (depth >= kMaxDepth)
            continue;
        const OwnedFd inner(::openat(folder, name.constData(), kFolderBelowFlags));
        if (inner.valid())
            removed += removeBelow(inner.get(), depth + 1, stop);
    }
    return removed;
}

} // namespace

QString hiddenCopyName(const QString &targetName)
{
    const QString end = QLatin1Char('.') + randomText(8) + kCopyMark;
    return QLatin1Char('.') + cutToFit(targetName, kMaxNameBytes - 1 - end.size(), INT_MAX, Keep::End) + end;
}

bool isHiddenCopyName(const QString &name)
{
    if (!name.startsWith(QLatin1Char('.')) || !name.endsWith(kCopyMark))
        return false;
    static const QRegularExpression form(
        QStringLiteral("^\\..*\\.[A-Za-z0-9]{8}") + QRegularExpression::escape(kCopyMark) + QLatin1Char('$'),
        QRegularExpression::DotMatchesEverythingOption);
    return form.match(name).hasMatch();
}

bool isHiddenCopyName(const QByteArray &name)
{
    return name.endsWith(QByteArray(kCopyMark.data(), kCopyMark.size())) && isHiddenCopyName(QFile::decodeName(name));
}

HiddenCopy::HiddenCopy(int folder, const QString &targetName)
    : m_folder(folder), m_name(QFile::encodeName(hiddenCopyName(targetName)))
{
    QMutexLocker lock(&inUseMutex());
    inUse().insert(m_name);
}

HiddenCopy::~HiddenCopy()
{
    // Gone before the name is let go, so that no removal of leftovers meets it half-removed.
    if (!m_placed)
        removeEntry(m_folder, m_name);
    QMutexLocker lock(&inUseMutex());
    inUse().remove(m_name);
}

bool removeLeftover(int folder, const QByteArray &name)
{
    // A name let go was removed or placed first, and no copy takes it again:
    // what is there once it is free is a leftover.
    return !isInUse(name) && removeEntry(folder, name);
}

void removeLeftovers(int folder)
{
    QList<QByteArray> names;
    if (!listFolder(folder, &names))
        return;
    for (const QByteArray &name : names) {
        if (isHiddenCopyName(name))
            removeLeftover(folder, name);
    }
}

int removeLeftoversBelow(const QString &root, const std::atomic<bool> &stop)
{
    const OwnedFd folder(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.valid() ? removeBelow(folder.get(), 0, stop) : 0;
}

} // namespace platform
