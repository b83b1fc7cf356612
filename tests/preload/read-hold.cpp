// Loaded into a program through LD_PRELOAD, this stands in for a source on
// slow storage (a network share, a USB stick), so that a local copy of it
// takes as long as a test wants. Reads of the file that TOVRIN_READ_HOLD
// names wait while that name with ".hold" appended exists; a read that waits
// first makes that name with ".held" appended, so that the test sees the copy
// under way. The test removes the ".hold" file to let the copy go on.

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace {

template <typename Function>
Function next(const char *symbol)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, symbol));
}

bool isHeldFile(int fd, const char *held)
{
    char link[64];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof(target) - 1);
    if (length <= 0)
        return false;
    target[length] = '\0';
    return std::strcmp(target, held) == 0;
}

void waitWhileHeld(int fd)
{
    const char *held = std::getenv("TOVRIN_READ_HOLD");
    if (!held || !*held || !isHeldFile(fd, held))
        return;
    const std::string hold = std::string(held) + ".hold";
    if (::access(hold.c_str(), F_OK) != 0)
        return;
    const int marker = ::open((std::string(held) + ".held").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (marker >= 0)
        ::close(marker);
    while (::access(hold.c_str(), F_OK) == 0)
        ::usleep(10000);
}

} // namespace

extern "C" {

ssize_t read(int fd, void *buffer, size_t count)
{
    waitWhileHeld(fd);
    using Call = ssize_t (*)(int, void *, size_t);
    return next<Call>("read")(fd, buffer, count);
}

ssize_t __read_chk(int fd, void *buffer, size_t count, size_t size)
{
    waitWhileHeld(fd);
    using Call = ssize_t (*)(int, void *, size_t, size_t);
    return next<Call>("__read_chk")(fd, buffer, count, size);
}

} // extern "C"
