#include "shutdown-watchdog.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

namespace {

// The log may lie on the stalled disk too: its line gets this long.
const long kLastLineMs = 500;

int boundMs = 0;
std::atomic<bool> started{false};
std::atomic<bool> begun{false};
std::atomic<int> endCode{0};
std::atomic<const char *> currentStep{"what the application's thread was doing as the end began"};
// Set before endBegins is posted, read once it was.
timespec beganAt = {};

sem_t endBegins;
sem_t lineAsked;
sem_t lineSaid;

void wait(sem_t *semaphore)
{
    while (::sem_wait(semaphore) != 0 && errno == EINTR) {
    }
}

timespec after(timespec from, long ms)
{
    const long long ns = from.tv_nsec + (ms % 1000) * 1000000LL;
    from.tv_sec += ms / 1000 + ns / 1000000000LL;
    from.tv_nsec = long(ns % 1000000000LL);
    return from;
}

timespec now()
{
    timespec time;
    ::clock_gettime(CLOCK_MONOTONIC, &time);
    return time;
}

void writeAll(int fd, const char *text, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

// Its own thread, so that a stalled output holds it and not the end.
void *sayGivenUp(void *)
{
    wait(&lineAsked);
    static char line[512];
    int length = std::snprintf(line, sizeof line,
                               "%s(%d): the end is not over after %d ms: ending now with code %d, leaving %s\n",
                               __FILE_NAME__, __LINE__, boundMs, endCode.load(), currentStep.load());
    length = std::min(length, int(sizeof line) - 1);
    line[length - 1] = '\n'; // also where the text was cut
    // Where whoever started the process sees it, also when the log is on
    // the disk that stalls.
    writeAll(STDERR_FILENO, line, size_t(length));
    line[length - 1] = '\0';
    try {
        qWarning("%s", line);
    } catch (...) {
        // No room left for the log's line: the error output has it.
    }
    ::sem_post(&lineSaid);
    return nullptr;
}

void *watch(void *)
{
    wait(&endBegins);
    const timespec deadline = after(beganAt, boundMs);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
    ::sem_post(&lineAsked);
    const timespec lineDeadline = after(now(), kLastLineMs);
    while (::sem_clockwait(&lineSaid, CLOCK_MONOTONIC, &lineDeadline) != 0 && errno == EINTR) {
    }
    ::_exit(endCode.load());
}

bool startThread(void *(*run)(void *))
{
    pthread_t thread;
    if (::pthread_create(&thread, nullptr, run, nullptr) != 0)
        return false;
    ::pthread_setname_np(thread, ShutdownWatchdog::threadName);
    ::pthread_detach(thread);
    return true;
}

} // namespace

bool ShutdownWatchdog::start(int ms)
{
    if (started)
        return true;
    boundMs = ms;
    ::sem_init(&endBegins, 0, 0);
    ::sem_init(&lineAsked, 0, 0);
    ::sem_init(&lineSaid, 0, 0);
    // The line's thread first: the watch never runs without it.
    started = startThread(sayGivenUp) && startThread(watch);
    return started;
}

void ShutdownWatchdog::begin()
{
    if (!started || begun.exchange(true))
        return;
    beganAt = now();
    ::sem_post(&endBegins);
}

void ShutdownWatchdog::arm(int code)
{
    endCode = code;
    begin();
}

void ShutdownWatchdog::enter(const char *step)
{
    currentStep = step;
}
