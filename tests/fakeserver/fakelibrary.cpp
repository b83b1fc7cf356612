#include "fakelibrary.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

namespace {

QString sha1Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
}

QString randomCommitId()
{
    QByteArray seed(20, '\0');
    for (char &c : seed)
        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(seed.toHex());
}

} // namespace

FakeLibrary::FakeLibrary(const QString &libraryId, const QString &libraryName)
    : id(libraryId), name(libraryName), headCommit(randomCommitId())
{
}

QString FakeLibrary::normalizePath(const QString &path)
{
    QStringList parts;
    for (const QString &part : path.split('/', Qt::SkipEmptyParts)) {
        if (part == "." || part == "..")
            return QString();
        parts << part;
    }
    return "/" + parts.join('/');
}

QString FakeLibrary::parentOf(const QString &path)
{
    const int slash = path.lastIndexOf('/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString FakeLibrary::nameOf(const QString &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

QString FakeLibrary::childPath(const QString &folder, const QString &name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool FakeLibrary::isInside(const QString &path, const QString &top)
{
    return path == top || path.startsWith(top == "/" ? top : top + "/");
}

bool FakeLibrary::isFolder(const QString &path) const
{
    const QString p = normalizePath(path);
    if (p == "/")
        return true;
    const auto it = m_entries.constFind(p);
    return it != m_entries.cend() && it->isDir;
}

bool FakeLibrary::isFile(const QString &path) const
{
    const FakeEntry *e = entry(path);
    return e && !e->isDir;
}

const FakeEntry *FakeLibrary::entry(const QString &path) const
{
    const auto it = m_entries.constFind(normalizePath(path));
    return it == m_entries.cend() ? nullptr : &it.value();
}

QStringList FakeLibrary::childNames(const QString &folder) const
{
    const QString top = normalizePath(folder);
    QStringList dirs, files;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it.key() != "/" && parentOf(it.key()) == top)
            (it->isDir ? dirs : files) << nameOf(it.key());
    }
    const auto byName = [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    };
    std::sort(dirs.begin(), dirs.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    return dirs + files;
}

bool FakeLibrary::canHold(const QString &path) const
{
    return !path.isEmpty() && path != "/" && isFolder(parentOf(path)) && !m_entries.contains(path);
}

bool FakeLibrary::makeFolder(const QString &path, qint64 time)
{
    const QString p = normalizePath(path);
    if (p.isEmpty())
        return false;
    if (isFolder(p))
        return true;
    if (m_entries.contains(p) || !makeFolder(parentOf(p), time))
        return false;
    FakeEntry folder;
    folder.isDir = true;
    folder.mtime = time;
    m_entries.insert(p, folder);
    return true;
}

bool FakeLibrary::writeFile(const QString &path, const QByteArray &content, qint64 time, bool makeParents)
{
    const QString p = normalizePath(path);
    if (p.isEmpty() || p == "/" || isFolder(p))
        return false;
    if (makeParents && !makeFolder(parentOf(p), time))
        return false;
    if (!isFolder(parentOf(p)))
        return false;
    FakeEntry file;
    file.content = content;
    file.mtime = time;
    if (const FakeEntry *old = entry(p))
        file.secretLevel = old->secretLevel;
    m_entries.insert(p, file);
    return true;
}

bool FakeLibrary::remove(const QString &path)
{
    const QString p = normalizePath(path);
    if (p.isEmpty() || p == "/" || !m_entries.contains(p))
        return false;
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = isInside(it.key(), p) ? m_entries.erase(it) : std::next(it);
    return true;
}

bool FakeLibrary::rename(const QString &path, const QString &newName)
{
    const QString p = normalizePath(path);
    if (p.isEmpty() || p == "/" || !m_entries.contains(p) || newName.isEmpty()
        || newName.contains('/') || newName == "." || newName == "..")
        return false;
    const QString target = childPath(parentOf(p), newName);
    if (target == p)
        return true;
    if (m_entries.contains(target))
        return false;
    const Tree moved = subtree(p);
    remove(p);
    return insertTree(parentOf(p), newName, moved);
}

FakeLibrary::Tree FakeLibrary::subtree(const QString &path) const
{
    const QString p = normalizePath(path);
    Tree tree;
    if (p.isEmpty() || !m_entries.contains(p))
        return tree;
    const QString top = nameOf(p);
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (isInside(it.key(), p))
            tree.append({top + it.key().mid(p.size()), it.value()});
    }
    return tree;
}

bool FakeLibrary::insertTree(const QString &folder, const QString &newName, const Tree &tree)
{
    const QString top = normalizePath(folder);
    if (tree.isEmpty() || !canHold(childPath(top, newName)))
        return false;
    const QString oldTop = tree.first().first;
    for (const auto &item : tree)
        m_entries.insert(childPath(top, newName + item.first.mid(oldTop.size())), item.second);
    return true;
}

QString FakeLibrary::freeName(const QString &folder, const QString &wanted) const
{
    const QString top = normalizePath(folder);
    if (!m_entries.contains(childPath(top, wanted)))
        return wanted;
    const QFileInfo info(wanted);
    const QString base = info.completeBaseName().isEmpty() ? wanted : info.completeBaseName();
    const QString suffix = info.completeBaseName().isEmpty() || info.suffix().isEmpty()
                               ? QString()
                               : "." + info.suffix();
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
        if (!m_entries.contains(childPath(top, candidate)))
            return candidate;
    }
}

QString FakeLibrary::objectId(const QString &path) const
{
    const QString p = normalizePath(path);
    if (isFile(p))
        return sha1Hex(entry(p)->content);
    QByteArray listing;
    for (const QString &child : childNames(p)) {
        const QString item = childPath(p, child);
        listing += (isFolder(item) ? "dir " : "file ") + child.toUtf8() + ' '
                   + objectId(item).toLatin1() + '\n';
    }
    return sha1Hex(listing);
}

qint64 FakeLibrary::totalSize() const
{
    qint64 size = 0;
    for (const FakeEntry &e : m_entries)
        size += e.content.size();
    return size;
}

QString FakeLibrary::findByDigest(const QString &sha1, qint64 size) const
{
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (!it->isDir && it->content.size() == size && sha1Hex(it->content) == sha1)
            return it.key();
    }
    return QString();
}

void FakeLibrary::touch(qint64 now)
{
    headCommit = randomCommitId();
    mtime = now;
}
