/*
 * Local filesystem helpers: making folders with their parents, removing whole trees without
 * following links, splitting and converting paths, and small text helpers for random names, SHA-1
 * hex and UUID text. Removal goes through removePath, which rejects paths with climbs and checks
 * the path with lstat, then hands an opened folder to removeContents, which recurses by file
 * descriptor. The other functions are independent, and none of them share state.
 */
#include "utils/paths.h"

#include "platform/random-text.h"
#include "utils/utils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Empties the folder open at folderFd and closes it. Entries are examined
// without following links and sub-folders are opened with O_NOFOLLOW, so a
// link is removed itself and nothing outside the tree is reached, even when an
// entry is swapped for a link meanwhile.
void removeContents(int folderFd)
{
    // fdopendir takes over folderFd, so it is closed here only when that fails; on success
    // closedir below closes it.
    DIR *folder = fdopendir(folderFd);
    if (!folder) {
        close(folderFd);
        return;
    }
    // Every lookup below is relative to this descriptor, so entries resolve inside the opened
    // folder even if its path is renamed meanwhile.
    const int fd = dirfd(folder);
    while (const dirent *entry = readdir(folder)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat info;
        if (fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            // The recursive call owns and closes child. A folder that cannot be opened is still
            // passed to unlinkat, which succeeds only on an empty folder.
            const int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                removeContents(child);
            // Failures here and in the else branch are ignored, and the walk goes on with the next
            // entry.
            unlinkat(fd, name, AT_REMOVEDIR);
        } else {
            unlinkat(fd, name, 0);
        }
    }
    closedir(folder);
}

bool climbs(const QString &path)
{
    // Only a whole ".." component counts: "a/../b" climbs, while "a..b" or "..x" do not.
    return path.split(QLatin1Char('/')).contains(QLatin1String(".."));
}

} // namespace

QString toNativePath(const QString &path)
{
    QString native = path;
    return native.replace(QLatin1Char('/'), QDir::separator());
}

bool makePath(const QString &path)
{
    const QChar separator = QDir::separator();
    QString folder = toNativePath(path);
    // Only one trailing separator is dropped.
    if (folder.endsWith(separator))
        folder.chop(1);
    // exists(folder) checks the given path itself, so an existing file there also counts as done.
    if (QDir(folder).exists(folder))
        return true;
    const int last = folder.lastIndexOf(separator);
    // A path with no separator, such as "a", is not made and gives false.
    if (last < 0)
        return false;
    // "/name" sits in the root folder, which always exists.
    const QString parent = last == 0 ? QString(separator) : folder.left(last);
    // Recursion walks up one level at a time: "/a/b/c" makes "/a" first (its parent is "/"), then
    // "/a/b", then "/a/b/c".
    if (last > 0 && !makePath(parent))
        return false;
    return QDir(parent).mkdir(folder);
}

bool removePath(const QString &path)
{
    if (path.isEmpty() || climbs(path))
        return false;
    QString target = path;
    // A trailing "/" would make the system follow a link named by the path.
    while (target.size() > 1 && target.endsWith(QLatin1Char('/')))
        target.chop(1);
    const QByteArray name = QFile::encodeName(target);
    struct stat info;
    // lstat looks at a link itself, so a link to a folder takes the unlink branch and its target
    // is untouched.
    if (lstat(name.constData(), &info) != 0)
        return false;
    if (S_ISDIR(info.st_mode)) {
        const int fd = open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            removeContents(fd);
        rmdir(name.constData());
    } else {
        unlink(name.constData());
    }
    // True once something was found, whatever the single removals did.
    return true;
}

bool somethingAt(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links, so a link whose target is missing is caught only by isSymLink().
    return info.exists() || info.isSymLink();
}

QString randomString(int length)
{
    return platform::randomText(length);
}

QString sha1Hex(const QString &text)
{
    // 40 lowercase hex digits of the SHA-1 of the text's UTF-8 bytes.
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString uuidStringFor(const QString &)
{
    return uuidString();
}

int mkdirWithParents(const char *path)
{
    // A null path becomes an empty string; trailing "/" are dropped, but "/" itself is kept.
    std::string folder(path ? path : "");
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return g_mkdir_with_parents(folder.c_str(), 0755);
}

bool makePathIfMissing(const QString &path, int)
{
    // An existing path, whether file or folder, gives false without calling mkpath.
    if (QDir().exists(path))
        return false;
    return QDir().mkpath(path);
}

void splitFolderAndName(const QString &path, QString *folder, QString *name)
{
    // With no "/" slash is -1, so "b" gives folder "/" and name "b"; "a/" gives folder "a" and an
    // empty name.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    *folder = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    *name = path.mid(slash + 1);
}
