// Loaded into a program through LD_PRELOAD, this stands in for a folder on a
// file system of its own that takes no flags to a rename and has no links
// (a FUSE mount, vfat). The folder TOVRIN_OWN_MOUNT names is that file
// system: a rename or link between it and elsewhere fails with EXDEV, a
// rename into it with flags with EINVAL, and a link within it with ENOSYS.
// Paths are compared once resolved, so the folder must be given resolved.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

template <typename Function>
Function next(const char *symbol)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, symbol));
}

// The resolved folder that holds path, taken from folder (a descriptor or
// AT_FDCWD); empty where it cannot be resolved.
std::string holderOf(int folder, const char *path)
{
    std::string base;
    if (path[0] != '/') {
        char at[PATH_MAX];
        if (folder == AT_FDCWD) {
            if (!::getcwd(at, sizeof(at)))
                return std::string();
        } else {
            char link[64];
            std::snprintf(link, sizeof(link), "/proc/self/fd/%d", folder);
            const ssize_t length = ::readlink(link, at, sizeof(at) - 1);
            if (length <= 0)
                return std::string();
            at[length] = '\0';
        }
        base = std::string(at) + "/";
    }
    base += path;
    const std::string::size_type slash = base.rfind('/');
    const std::string holder = slash == 0 ? std::string("/") : base.substr(0, slash);
    char resolved[PATH_MAX];
    return ::realpath(holder.c_str(), resolved) ? std::string(resolved) : std::string();
}

bool onTheMount(int folder, const char *path)
{
    const char *mount = std::getenv("TOVRIN_OWN_MOUNT");
    if (!mount || !*mount)
        return false;
    const std::string holder = holderOf(folder, path);
    const size_t length = std::strlen(mount);
    return holder.compare(0, length, mount) == 0 && (holder.size() == length || holder[length] == '/');
}

// The errno a move or link from one place to another meets; 0 for none.
int refusal(int fromFolder, const char *from, int toFolder, const char *to, bool link, unsigned int flags)
{
    const bool fromMount = onTheMount(fromFolder, from);
    const bool toMount = onTheMount(toFolder, to);
    if (fromMount != toMount)
        return EXDEV;
    if (!toMount)
        return 0;
    if (link)
        return ENOSYS;
    return flags != 0 ? EINVAL : 0;
}

int refuse(int error)
{
    errno = error;
    return -1;
}

} // namespace

extern "C" {

int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags)
{
    if (const int error = refusal(fromFolder, from, toFolder, to, false, flags))
        return refuse(error);
    using Call = int (*)(int, const char *, int, const char *, unsigned int);
    return next<Call>("renameat2")(fromFolder, from, toFolder, to, flags);
}

int renameat(int fromFolder, const char *from, int toFolder, const char *to)
{
    if (const int error = refusal(fromFolder, from, toFolder, to, false, 0))
        return refuse(error);
    using Call = int (*)(int, const char *, int, const char *);
    return next<Call>("renameat")(fromFolder, from, toFolder, to);
}

int rename(const char *from, const char *to)
{
    if (const int error = refusal(AT_FDCWD, from, AT_FDCWD, to, false, 0))
        return refuse(error);
    using Call = int (*)(const char *, const char *);
    return next<Call>("rename")(from, to);
}

int linkat(int fromFolder, const char *from, int toFolder, const char *to, int flags)
{
    if (const int error = refusal(fromFolder, from, toFolder, to, true, 0))
        return refuse(error);
    using Call = int (*)(int, const char *, int, const char *, int);
    return next<Call>("linkat")(fromFolder, from, toFolder, to, flags);
}

int link(const char *from, const char *to)
{
    if (const int error = refusal(AT_FDCWD, from, AT_FDCWD, to, true, 0))
        return refuse(error);
    using Call = int (*)(const char *, const char *);
    return next<Call>("link")(from, to);
}

} // extern "C"
