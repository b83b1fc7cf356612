// Loaded into a program through LD_PRELOAD, this stands in for a disk that
// stalls just when the program writes a given line: a write to a file in the
// folder TOVRIN_WRITE_HOLD names whose bytes hold the text
// TOVRIN_WRITE_HOLD_TEXT never returns. Matching the text, not a moment,
// holds the write the test is about and no other. Where
// TOVRIN_WRITE_HOLD_MARK names a file, a held write makes it first, so that
// the test sees the writing thread held. Where TOVRIN_WRITE_HOLD_RELEASE
// names a file, the held write goes on once that file exists (as every write
// after it does): a disk that answers again.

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

// The folder of the file the descriptor was opened by; empty when unknown.
std::string folderOf(int fd)
{
    char link[64];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof(target) - 1);
    const std::string path = length > 0 ? std::string(target, size_t(length)) : std::string();
    return path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
}

bool isHeld(int fd, const void *buffer, size_t count)
{
    const char *folder = std::getenv("TOVRIN_WRITE_HOLD");
    const char *text = std::getenv("TOVRIN_WRITE_HOLD_TEXT");
    if (!folder || !*folder || !text || !*text)
        return false;
    const std::string bytes(static_cast<const char *>(buffer), count);
    return bytes.find(text) != std::string::npos && folderOf(fd) == folder;
}

void markHeld()
{
    const char *mark = std::getenv("TOVRIN_WRITE_HOLD_MARK");
    const int fd = mark && *mark ? ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600) : -1;
    if (fd >= 0)
        ::close(fd);
}

bool released()
{
    const char *release = std::getenv("TOVRIN_WRITE_HOLD_RELEASE");
    return release && *release && ::access(release, F_OK) == 0;
}

} // namespace

extern "C" ssize_t write(int fd, const void *buffer, size_t count)
{
    if (!released() && isHeld(fd, buffer, count)) {
        markHeld();
        while (!released())
            ::usleep(10000);
    }
    using Call = ssize_t (*)(int, const void *, size_t);
    static const Call next = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "write"));
    return next(fd, buffer, count);
}
