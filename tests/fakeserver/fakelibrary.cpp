/*
 * Keeps one library's folders and files in memory and answers path questions about them. Paths are
 * normalised first. Every item but the root sits in m_entries, sorted by path, so a folder's
 * contents follow it as one contiguous key range. m_children, m_filesByDigest and m_totalSize are
 * indexes kept in step by put on insertion and by forget on removal, and every change also calls
 * changed to drop cached folder ids up to the root. objectId rebuilds any missing folder ids
 * bottom-up, so a folder's id follows from its children's names and ids.
 */
#include "fakelibrary.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

namespace {

QString sha1Hex(const QByteArray &data)
{
    // Forty lowercase hex digits, the form used both for file ids and for the keys of
    // m_filesByDigest.
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
}

QString randomCommitId()
{
    // Twenty random bytes give forty hex digits, the same length as a SHA-1 id.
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
    if (isNormal(path))
        return path; // as most paths are: shared, not built again
    // Rebuilt from the non-empty parts, so "a//b/" gives "/a/b", and "" or "///" gives "/" because
    // no parts join to an empty string after the leading slash.
    QStringList parts;
    for (const QString &part : path.split('/', Qt::SkipEmptyParts)) {
        // Any "." or ".." makes the whole path invalid, even one that would stay inside the
        // library; callers test for the empty result.
        if (part == "." || part == "..")
            return QString();
        parts << part;
    }
    return "/" + parts.join('/');
}

bool FakeLibrary::isNormal(const QString &path)
{
    if (path == "/")
        return true;
    if (!path.startsWith('/') || path.endsWith('/'))
        return false;
    // The text after the first slash is split, so "//" shows up as an empty part; a trailing slash
    // was already refused above.
    for (const QStringRef &part : path.midRef(1).split('/')) {
        if (part.isEmpty() || part == "." || part == "..")
            return false;
    }
    return true;
}

QString FakeLibrary::parentOf(const QString &path)
{
    const int slash = path.lastIndexOf('/');
    // No slash, or only the leading one, gives the root: "/a" gives "/", and "/a/b" gives "/a".
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString FakeLibrary::nameOf(const QString &path)
{
    // Everything after the last slash, so "/a/b.txt" gives "b.txt" and "/" gives an empty name.
    return path.mid(path.lastIndexOf('/') + 1);
}

QString FakeLibrary::childPath(const QString &folder, const QString &name)
{
    // Under the root the folder's own slash is not repeated, so "/" and "x" give "/x", not "//x".
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool FakeLibrary::isInside(const QString &path, const QString &top)
{
    // The added "/" keeps "/ab" from counting as inside "/a"; the root needs none, since every
    // normalised path starts with it.
    return path == top || path.startsWith(top == "/" ? top : top + "/");
}

bool FakeLibrary::isFolder(const QString &path) const
{
    const QString p = normalizePath(path);
    // The root has no entry in m_entries, so it is answered here.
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
    for (const QString &name : m_children.value(top)) {
        const auto it = m_entries.constFind(childPath(top, name));
        (it->isDir ? dirs : files) << name;
    }
    // Names that differ only in case keep one order too.
    const auto byName = [](const QString &a, const QString &b) {
        // Case-insensitive order decides first, so "b" comes before "C". Only on a tie, as with
        // "Readme" and "README", does the plain comparison decide, and it puts "README" first
        // because 'E' sorts below 'e'.
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    };
    std::sort(dirs.begin(), dirs.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    return dirs + files;
}

bool FakeLibrary::canHold(const QString &path) const
{
    // The raw path is looked up, so callers pass a normalised one; neither the root nor the empty
    // result of an invalid path can be created.
    return !path.isEmpty() && path != "/" && isFolder(parentOf(path)) && !m_entries.contains(path);
}

void FakeLibrary::put(const QString &path, const FakeEntry &entry)
{
    // A replaced entry first takes its old share out of the size and digest indexes; a new one is
    // added to its parent's name set instead. Replacing a folder this way also drops its name set
    // through forget.
    const auto old = m_entries.constFind(path);
    if (old != m_entries.cend())
        forget(path, *old);
    else
        m_children[parentOf(path)].insert(nameOf(path));
    // Only files count toward the size and the digest index.
    if (!entry.isDir) {
        m_totalSize += entry.content.size();
        m_filesByDigest.insert(sha1Hex(entry.content), path);
    }
    m_entries.insert(path, entry);
    // Clears the cached id of the item and of every folder above it.
    changed(path);
}

void FakeLibrary::forget(const QString &path, const FakeEntry &entry)
{
    // A folder loses its name set and cached id here; the entries inside it are left for the
    // caller to erase, as remove does.
    if (entry.isDir) {
        m_children.remove(path);
        m_folderIds.remove(path);
    } else {
        m_totalSize -= entry.content.size();
        m_filesByDigest.remove(sha1Hex(entry.content), path);
    }
}

void FakeLibrary::changed(const QString &path)
{
    // Walks up with parentOf to the root, so "/a/b" clears "/a/b", "/a" and "/"; each folder's id
    // depends on everything below it.
    for (QString folder = path;; folder = parentOf(folder)) {
        m_folderIds.remove(folder);
        if (folder == "/")
            break;
    }
}

bool FakeLibrary::makeFolder(const QString &path, qint64 time)
{
    const QString p = normalizePath(path);
    if (p.isEmpty())
        return false;
    QStringList missing; // the outermost first
    // Climbs until it reaches an existing folder, and the root always is one. For "/a/b/c" with
    // only "/a" present, missing becomes "/a/b", then "/a/b/c".
    for (QString at = p; !isFolder(at); at = parentOf(at)) {
        if (m_entries.contains(at))
            return false; // a file is in the way
        missing.prepend(at);
    }
    FakeEntry folder;
    folder.isDir = true;
    folder.mtime = time;
    // Outermost first, so put always finds the parent already a folder. An existing folder leaves
    // the list empty and still returns true.
    for (const QString &at : qAsConst(missing))
        put(at, folder);
    return true;
}

bool FakeLibrary::writeFile(const QString &path, const QByteArray &content, qint64 time, bool makeParents)
{
    const QString p = normalizePath(path);
    // A folder at the path blocks the write, while an existing file is replaced.
    if (p.isEmpty() || p == "/" || isFolder(p))
        return false;
    // makeFolder succeeds without change on an existing folder, so this fails only when a file is
    // in the way or the path is invalid.
    if (makeParents && !makeFolder(parentOf(p), time))
        return false;
    // Needed when makeParents is false: the parent must already exist.
    if (!isFolder(parentOf(p)))
        return false;
    FakeEntry file;
    file.content = content;
    file.mtime = time;
    // The new content keeps the secretLevel of the file it replaces; a new file gets FakeEntry's
    // default.
    if (const FakeEntry *old = entry(p))
        file.secretLevel = old->secretLevel;
    put(p, file);
    return true;
}

bool FakeLibrary::remove(const QString &path)
{
    const QString p = normalizePath(path);
    const auto item = m_entries.find(p);
    if (p.isEmpty() || p == "/" || item == m_entries.end())
        return false;
    forget(p, *item);
    m_entries.erase(item);
    const QString inside = p + "/";
    // Because m_entries is sorted, everything inside p starts at lowerBound(p + "/") and runs
    // while the keys keep that prefix; the slash keeps a sibling such as "/ab" out of "/a". erase
    // returns the next iterator, so the loop stays valid.
    for (auto it = m_entries.lowerBound(inside); it != m_entries.end() && it.key().startsWith(inside);) {
        forget(it.key(), *it);
        it = m_entries.erase(it);
    }
    // Only the top item leaves its parent's name set; the name sets of the folders inside went
    // with forget.
    m_children[parentOf(p)].remove(nameOf(p));
    // The removed items' own ids went with forget; this clears the ids of the folders that held
    // it.
    changed(parentOf(p));
    return true;
}

bool FakeLibrary::rename(const QString &path, const QString &newName)
{
    const QString p = normalizePath(path);
    if (p.isEmpty() || p == "/" || !m_entries.contains(p) || newName.isEmpty()
        || newName.contains('/') || newName == "." || newName == "..")
        return false;
    // The new name stays in the same folder.
    const QString target = childPath(parentOf(p), newName);
    // Renaming to the current name succeeds with no change and no cleared ids.
    if (target == p)
        return true;
    if (m_entries.contains(target))
        return false;
    // Copied out before remove, then put back under the new name, so everything inside moves too.
    const Tree moved = subtree(p);
    remove(p);
    return insertTree(parentOf(p), newName, moved);
}

FakeLibrary::Tree FakeLibrary::subtree(const QString &path) const
{
    const QString p = normalizePath(path);
    Tree tree;
    const auto item = m_entries.constFind(p);
    if (p.isEmpty() || item == m_entries.cend())
        return tree;
    // Tree paths begin with the item's own name: "/x/a" holding "/x/a/b.txt" gives "a", then
    // "a/b.txt", folders before their contents in key order.
    const QString top = nameOf(p);
    tree.append({top, *item});
    const QString inside = p + "/";
    for (auto it = m_entries.lowerBound(inside); it != m_entries.cend() && it.key().startsWith(inside); ++it)
        tree.append({top + it.key().mid(p.size()), it.value()});
    return tree;
}

bool FakeLibrary::insertTree(const QString &folder, const QString &newName, const Tree &tree)
{
    const QString top = normalizePath(folder);
    // A taken name or a parent that is not a folder is refused before anything is written.
    if (tree.isEmpty() || !canHold(childPath(top, newName)))
        return false;
    // The first item's name is cut from each path and newName put in its place: "a/b.txt",
    // inserted under "/y" as "c", becomes "/y/c/b.txt".
    const QString oldTop = tree.first().first;
    // Each folder comes before what it holds.
    for (const auto &item : tree)
        put(childPath(top, newName + item.first.mid(oldTop.size())), item.second);
    return true;
}

QString FakeLibrary::freeName(const QString &folder, const QString &wanted) const
{
    const QString top = normalizePath(folder);
    if (!m_entries.contains(childPath(top, wanted)))
        return wanted;
    // For a taken "a.txt", base "a" and suffix ".txt" give "a (1).txt". completeBaseName keeps all
    // but the last suffix, so "a.tar.gz" gives "a.tar (1).gz". A name with no base, such as
    // ".bashrc", or with no suffix keeps the whole name as base: ".bashrc (1)", "README (1)".
    const QFileInfo info(wanted);
    const QString base = info.completeBaseName().isEmpty() ? wanted : info.completeBaseName();
    const QString suffix = info.completeBaseName().isEmpty() || info.suffix().isEmpty()
                               ? QString()
                               : "." + info.suffix();
    // Counts up until a name is free; the folder holds only finitely many names.
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
        if (!m_entries.contains(childPath(top, candidate)))
            return candidate;
    }
}

QString FakeLibrary::objectId(const QString &path) const
{
    const QString p = normalizePath(path);
    const FakeEntry *item = entry(p);
    // A file's id is the SHA-1 of its content, so two files with equal bytes share an id.
    if (item && !item->isDir)
        return sha1Hex(item->content);
    if (!item && p != "/")
        return sha1Hex(QByteArray()); // as an empty folder
    // The folders below whose ids are not known, each before those it holds;
    // worked out from the last, so that a folder's children are known first.
    QStringList unknown{p};
    // The list grows as it is walked. A folder whose id is cached is not entered, because that id
    // already covers everything it holds.
    for (int i = 0; i < unknown.size(); ++i) {
        if (m_folderIds.contains(unknown.at(i)))
            continue;
        for (const QString &child : m_children.value(unknown.at(i))) {
            const QString item = childPath(unknown.at(i), child);
            if (isFolder(item) && !m_folderIds.contains(item))
                unknown << item;
        }
    }
    // Each child was appended after its parent, so walking backward stores every child's id before
    // its parent's folderId reads it.
    for (int i = unknown.size() - 1; i >= 0; --i) {
        if (!m_folderIds.contains(unknown.at(i)))
            m_folderIds.insert(unknown.at(i), folderId(unknown.at(i)));
    }
    return m_folderIds.value(p);
}

QString FakeLibrary::folderId(const QString &folder) const
{
    QByteArray listing;
    for (const QString &child : childNames(folder)) {
        const QString item = childPath(folder, child);
        const FakeEntry &e = *m_entries.constFind(item);
        // Each child adds one line in childNames order, such as "file b.txt <sha1>". A subfolder's
        // id must already be in m_folderIds, which objectId's backward pass ensures. Any change
        // below in a name, kind or content gives a different hash.
        listing += (e.isDir ? "dir " : "file ") + child.toUtf8() + ' '
                   + (e.isDir ? m_folderIds.value(item) : sha1Hex(e.content)).toLatin1() + '\n';
    }
    return sha1Hex(listing);
}

qint64 FakeLibrary::totalSize() const
{
    return m_totalSize;
}

QString FakeLibrary::findByDigest(const QString &sha1, qint64 size) const
{
    // Every path with that digest is tried; the first whose content length also matches is
    // returned.
    for (auto it = m_filesByDigest.constFind(sha1); it != m_filesByDigest.cend() && it.key() == sha1; ++it) {
        if (m_entries.value(it.value()).content.size() == size)
            return it.value();
    }
    return QString();
}

void FakeLibrary::touch(qint64 now)
{
    // A fresh random head commit, so each recorded change gets a new one even when the content
    // ends up as before.
    headCommit = randomCommitId();
    mtime = now;
}
