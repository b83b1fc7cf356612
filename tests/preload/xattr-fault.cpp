// Loaded into a program through LD_PRELOAD, this stands in for a cache on a
// file system that keeps no user attributes (vfat, NFSv3, older tmpfs, many
// FUSE mounts) or that has no room left for them. While the file that
// TOVRIN_XATTR_FAULT names holds "EOPNOTSUPP" or "ENOSPC", setting a user
// attribute fails with that error, and for EOPNOTSUPP reading one does too.
// The test writes and empties that file while the program runs.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The error the control file asks for; 0 for none.
int plannedError()
{
    const char *control = std::getenv("TOVRIN_XATTR_FAULT");
    if (!control)
        return 0;
    const int fd = ::open(control, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[32] = {};
    const ssize_t length = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    if (length <= 0)
        return 0;
    if (std::strncmp(text, "EOPNOTSUPP", 10) == 0)
        return EOPNOTSUPP;
    if (std::strncmp(text, "ENOSPC", 6) == 0)
        return ENOSPC;
    return 0;
}

bool isUserAttribute(const char *name)
{
    return name && std::strncmp(name, "user.", 5) == 0;
}

template <typename Function>
Function next(const char *symbol)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, symbol));
}

// -1 with errno set when the call is to fail; 0 to let it through.
int refusal(const char *name, bool reading)
{
    const int error = isUserAttribute(name) ? plannedError() : 0;
    if (error == 0 || (reading && error != EOPNOTSUPP))
        return 0;
    errno = error;
    return -1;
}

} // namespace

extern "C" {

int setxattr(const char *path, const char *name, const void *value, size_t size, int flags)
{
    if (refusal(name, false) < 0)
        return -1;
    using Call = int (*)(const char *, const char *, const void *, size_t, int);
    return next<Call>("setxattr")(path, name, value, size, flags);
}

int lsetxattr(const char *path, const char *name, const void *value, size_t size, int flags)
{
    if (refusal(name, false) < 0)
        return -1;
    using Call = int (*)(const char *, const char *, const void *, size_t, int);
    return next<Call>("lsetxattr")(path, name, value, size, flags);
}

int fsetxattr(int fd, const char *name, const void *value, size_t size, int flags)
{
    if (refusal(name, false) < 0)
        return -1;
    using Call = int (*)(int, const char *, const void *, size_t, int);
    return next<Call>("fsetxattr")(fd, name, value, size, flags);
}

ssize_t getxattr(const char *path, const char *name, void *value, size_t size)
{
    if (refusal(name, true) < 0)
        return -1;
    using Call = ssize_t (*)(const char *, const char *, void *, size_t);
    return next<Call>("getxattr")(path, name, value, size);
}

ssize_t lgetxattr(const char *path, const char *name, void *value, size_t size)
{
    if (refusal(name, true) < 0)
        return -1;
    using Call = ssize_t (*)(const char *, const char *, void *, size_t);
    return next<Call>("lgetxattr")(path, name, value, size);
}

ssize_t fgetxattr(int fd, const char *name, void *value, size_t size)
{
    if (refusal(name, true) < 0)
        return -1;
    using Call = ssize_t (*)(int, const char *, void *, size_t);
    return next<Call>("fgetxattr")(fd, name, value, size);
}

} // extern "C"
