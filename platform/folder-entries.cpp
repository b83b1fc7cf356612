/*
 * Lists and removes entries relative to open folder descriptors, so each name is looked up below
 * the folder given and links are not followed. removeEntry works depth first: it unlinks a plain
 * entry, and for a folder it lists the folder whole, removes each child the same way and then
 * removes the emptied folder.
 */
#include "platform/folder-entries.h"

#include "platform/owned-fd.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

namespace platform {

bool listFolder(int folder, QList<QByteArray> *names)
{
    // A descriptor of its own, also where folder was opened only as a path (O_PATH).
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *entries = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!entries) {
        if (listed >= 0)
            ::close(listed);
        return false;
    }
    // readdir returns null both at the end and on an error, so errno is cleared first; only a set
    // errno afterwards tells the two apart.
    errno = 0;
    while (const dirent *entry = ::readdir(entries)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names->append(QByteArray(entry->d_name));
    }
    const int code = errno;
    ::closedir(entries);
    errno = code;
    return code == 0;
}

bool removeEntry(int folder, const QByteArray &name)
{
    if (::unlinkat(folder, name.constData(), 0) == 0 || errno == ENOENT)
        return true;
    if (errno != EISDIR && errno != EPERM)
        return false;
    {
        const OwnedFd inner(::openat(folder, name.constData(), kFolderBelowFlags));
        QList<QByteArray> children;
        if (!inner.valid() || !listFolder(inner.get(), &children))
            return false;
        for (const QByteArray &child : children) {
            if (!removeEntry(inner.get(), child))
                return false;
        }
    }
    return ::unlinkat(folder, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

} // namespace platform
