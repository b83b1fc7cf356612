// Loaded into a program through LD_PRELOAD, this makes a thread left running
// at the program's end fail the test whatever else it checks: once every
// exit handler has run (Qt's and OpenSSL's among them, and the libraries'
// destructors), no thread but the one that ends the process may be left.
// Only the program that TOVRIN_THREAD_CHECK names is checked, not the
// programs it starts. Where a thread is left, it writes
// "tovrin thread check: ..." with the threads' names to standard error and
// ends the process with kLeftThreadsCode.
//
// The check is registered from this library's constructor, which the loader
// runs before the program's start registers the loader's own exit handler
// (the one that runs the libraries' destructors): exit handlers run last
// registered first, so the check comes after that one, and after every
// handler registered later. It belongs to no library (no handle), so no
// library's unloading runs it early.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int __cxa_atexit(void (*function)(void *), void *argument, void *handle);

namespace {

const int kLeftThreadsCode = 86;
// Qt's threads are detached: one that was waited for may still be on its
// way out for a moment. A thread left for good stays past this.
const int kLeavingMs = 10000;
const int kLookEveryMs = 10;

std::string readLink(const char *path)
{
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path, target, sizeof(target) - 1);
    return length > 0 ? std::string(target, size_t(length)) : std::string();
}

std::string threadName(const char *task)
{
    const std::string path = std::string("/proc/self/task/") + task + "/comm";
    char name[64] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "?";
    const ssize_t length = ::read(fd, name, sizeof(name) - 1);
    ::close(fd);
    std::string text(name, length > 0 ? size_t(length) : 0);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// The names of the process's threads but the calling one, and their count.
int otherThreads(std::string *names)
{
    DIR *tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return 0;
    const std::string self = std::to_string(long(::syscall(SYS_gettid)));
    int count = 0;
    names->clear();
    while (const dirent *entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.' || self == entry->d_name)
            continue;
        ++count;
        *names += (names->empty() ? "" : ", ") + threadName(entry->d_name);
    }
    ::closedir(tasks);
    return count;
}

void checkThreads(void *)
{
    std::string names;
    for (int waited = 0; otherThreads(&names) > 0; waited += kLookEveryMs) {
        if (waited >= kLeavingMs) {
            std::fprintf(stderr, "tovrin thread check: threads left at the process's end: %s\n", names.c_str());
            std::fflush(stderr);
            ::_exit(kLeftThreadsCode);
        }
        ::usleep(kLookEveryMs * 1000);
    }
}

__attribute__((constructor)) void armThreadCheck()
{
    const char *checked = std::getenv("TOVRIN_THREAD_CHECK");
    if (checked && *checked && readLink("/proc/self/exe") == checked)
        __cxa_atexit(checkThreads, nullptr, nullptr);
}

} // namespace
