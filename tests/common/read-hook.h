#pragma once
// For a test of code that reads a file in blocks (a local copy): this takes
// the place of read() in the whole test process, as the preloaded stand-ins
// of tests/preload do in a program, so that the test can act at the very
// moment a file it names is read past a given offset: cancel the copy there,
// fail the read, hold it, or change the target. Include it in one source of
// a test executable only.

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <functional>
#include <sys/types.h>
#include <unistd.h>

namespace readhook {

// Runs in the reading thread before a read of the file; 0 lets the read go
// on, an errno fails it with that.
using Action = std::function<int()>;

struct Armed {
    QMutex mutex;
    std::atomic<bool> on{false};
    QByteArray path;
    off_t from = 0;
    Action action;
};

// Never destroyed: a thread may read while the process exits.
inline Armed &armed()
{
    static Armed *state = new Armed;
    return *state;
}

// Every read of path (a resolved path) that starts at from or later runs
// action first, until disarm().
inline void arm(const QByteArray &path, off_t from, Action action)
{
    QMutexLocker lock(&armed().mutex);
    armed().path = path;
    armed().from = from;
    armed().action = std::move(action);
    armed().on = true;
}

// Also from within the action, which runs on as it is.
inline void disarm()
{
    QMutexLocker lock(&armed().mutex);
    armed().on = false;
    armed().action = nullptr;
}

// The action for a read of fd, if one is armed for it.
inline Action actionFor(int fd)
{
    if (!armed().on.load())
        return nullptr;
    const int saved = errno;
    char link[64];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof(target));
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    errno = saved;
    QMutexLocker lock(&armed().mutex);
    if (!armed().on.load() || length <= 0 || QByteArray(target, int(length)) != armed().path || at < armed().from)
        return nullptr;
    return armed().action;
}

template <typename Function>
Function next(const char *symbol)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, symbol));
}

inline ssize_t failWith(int error)
{
    errno = error;
    return -1;
}

} // namespace readhook

extern "C" {

ssize_t read(int fd, void *buffer, size_t count)
{
    if (const readhook::Action action = readhook::actionFor(fd)) {
        if (const int error = action())
            return readhook::failWith(error);
    }
    using Call = ssize_t (*)(int, void *, size_t);
    static const Call real = readhook::next<Call>("read");
    return real(fd, buffer, count);
}

ssize_t __read_chk(int fd, void *buffer, size_t count, size_t size)
{
    if (const readhook::Action action = readhook::actionFor(fd)) {
        if (const int error = action())
            return readhook::failWith(error);
    }
    using Call = ssize_t (*)(int, void *, size_t, size_t);
    static const Call real = readhook::next<Call>("__read_chk");
    return real(fd, buffer, count, size);
}

} // extern "C"
