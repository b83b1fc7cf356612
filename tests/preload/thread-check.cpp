// Loaded into a program through LD_PRELOAD, this makes a thread left running
// at the program's end fail the test whatever else it checks. The program
// ends through quick_exit, with no teardown: its end must have stopped every
// thread of its own by then. Left are only the end's bound, which runs to
// the last instruction by design, and threads of Qt's own that only Qt's
// teardown would end and that nothing of the program's waits for. A program
// that ends through exit is checked once every exit handler has run (Qt's
// and OpenSSL's among them, and the libraries' destructors). Only the
// program that TOVRIN_THREAD_CHECK names is checked, not the programs it
// starts. Where a thread is left, it writes "tovrin thread check: ..." with
// the threads' names to standard error and ends the process with
// kLeftThreadsCode. An end that gives up (_exit past its bound, a second
// SIGTERM) is not checked: what it leaves is what it gave up.
//
// The checks are registered from this library's constructor, which the
// loader runs before the program's start registers the loader's own exit
// handler (the one that runs the libraries' destructors): exit handlers run
// last registered first, so the check comes after that one, and after every
// handler registered later. They belong to no library (no handle), so no
// library's unloading runs them early.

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
extern "C" int __cxa_at_quick_exit(void (*function)(), void *handle);

namespace {

const int kLeftThreadsCode = 86;
// A thread that was waited for may still be on its way out of the system
// for a moment. A thread left for good, or one still finishing its work,
// stays past this.
const int kLeavingMs = 1000;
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

// Threads that may be left, by their names as the system keeps them (15
// characters): the end's bound (src/shutdown-watchdog.h), and Qt's reader of
// its X connection, its D-Bus connection, its network bearer thread and its
// pools' idle threads (host lookups among them).
const char *const kLeftByDesign[] = {"tovrin-bound", "QXcbEventQueue", "QDBusConnection", "Qt bearer threa",
                                     "Thread (pooled)"};

bool leftByDesign(const std::string &name)
{
    for (const char *left : kLeftByDesign) {
        if (name == left)
            return true;
    }
    return false;
}

// The names of the process's threads but the calling one and those left by
// design, and their count.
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
        const std::string name = threadName(entry->d_name);
        if (leftByDesign(name))
            continue;
        ++count;
        *names += (names->empty() ? "" : ", ") + name;
    }
    ::closedir(tasks);
    return count;
}

void checkThreads()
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
    if (!checked || !*checked || readLink("/proc/self/exe") != checked)
        return;
    __cxa_atexit([](void *) { checkThreads(); }, nullptr, nullptr);
    __cxa_at_quick_exit(checkThreads, nullptr);
}

} // namespace
