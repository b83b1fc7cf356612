// Loaded into a program through LD_PRELOAD, this stands in for a source on
// slow storage (a network share, a USB stick), so that a local copy or move
// of it takes as long as a test wants. Reads of the file that
// TOVRIN_READ_HOLD names, and renames of it (renameat2, as a local move
// does), wait while that name with ".hold" appended exists; one that waits
// first makes that name with ".held" appended, so that the test sees the
// copy or move under way. The test removes the ".hold" file to let it go on.
// A name ending in "/" stands for every file directly in that folder (whose
// names a test may not know), and its markers are ".hold" and ".held" there.
// Where TOVRIN_READ_HOLD_FROM gives an offset, only reads from there on
// wait (and no rename): the copy is held half-way.

#include <cerrno>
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

// The file TOVRIN_READ_HOLD names; null when none.
const char *heldFile()
{
    const char *held = std::getenv("TOVRIN_READ_HOLD");
    return held && *held ? held : nullptr;
}

// The path the descriptor was opened by; empty when unknown.
std::string pathOf(int fd)
{
    char link[64];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof(target) - 1);
    return length > 0 ? std::string(target, size_t(length)) : std::string();
}

// The path a name below a folder descriptor stands for.
std::string pathAt(int folderFd, const char *name)
{
    if (name[0] == '/')
        return name;
    char cwd[PATH_MAX];
    const std::string folder = folderFd != AT_FDCWD ? pathOf(folderFd) : ::getcwd(cwd, sizeof(cwd)) ? cwd : "";
    return folder + "/" + name;
}

bool isHeld(const std::string &path, const std::string &held)
{
    if (held.back() != '/')
        return path == held;
    return path.size() > held.size() && path.compare(0, held.size(), held) == 0
           && path.find('/', held.size()) == std::string::npos;
}

// Where the descriptor stands, errno left as it was.
off_t offsetOf(int fd)
{
    const int saved = errno;
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    errno = saved;
    return at;
}

// The offset from which reads are held.
off_t heldFrom()
{
    const char *from = std::getenv("TOVRIN_READ_HOLD_FROM");
    return from && *from ? off_t(std::strtoll(from, nullptr, 10)) : 0;
}

// at: where the read starts (0 for a rename).
void waitWhileHeld(const std::string &path, off_t at)
{
    const char *held = heldFile();
    const std::string hold = std::string(held) + ".hold";
    if (!isHeld(path, held) || at < heldFrom() || ::access(hold.c_str(), F_OK) != 0)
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
    if (heldFile())
        waitWhileHeld(pathOf(fd), offsetOf(fd));
    using Call = ssize_t (*)(int, void *, size_t);
    return next<Call>("read")(fd, buffer, count);
}

ssize_t __read_chk(int fd, void *buffer, size_t count, size_t size)
{
    if (heldFile())
        waitWhileHeld(pathOf(fd), offsetOf(fd));
    using Call = ssize_t (*)(int, void *, size_t, size_t);
    return next<Call>("__read_chk")(fd, buffer, count, size);
}

int renameat2(int fromFd, const char *from, int toFd, const char *to, unsigned int flags)
{
    if (heldFile())
        waitWhileHeld(pathAt(fromFd, from), 0);
    using Call = int (*)(int, const char *, int, const char *, unsigned int);
    return next<Call>("renameat2")(fromFd, from, toFd, to, flags);
}

} // extern "C"
