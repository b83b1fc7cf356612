#include "shutdown-watchdog.h"

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// The log may lie on the stalled disk too: its line gets this long.
const std::chrono::milliseconds kLastLineMs(500);

std::atomic<bool> armed{false};
std::atomic<const char *> currentStep{""};

[[noreturn]] void endNow(int boundMs, int code)
{
    const char *step = currentStep.load();
    auto said = std::make_shared<std::promise<void>>();
    std::future<void> saying = said->get_future();
    std::thread([said, step, boundMs, code] {
        qWarning("%s(%d): the end is not over after %d ms: ending now with code %d, leaving %s", __FILE_NAME__,
                 __LINE__, boundMs, code, step);
        said->set_value();
    }).detach();
    saying.wait_for(kLastLineMs);
    ::_exit(code);
}

} // namespace

void ShutdownWatchdog::arm(int boundMs, int code)
{
    if (armed.exchange(true))
        return;
    try {
        std::thread([boundMs, code] {
            pthread_setname_np(pthread_self(), threadName);
            std::this_thread::sleep_for(std::chrono::milliseconds(boundMs));
            endNow(boundMs, code);
        }).detach();
    } catch (const std::system_error &) {
        // No thread to be had: the end runs unbounded rather than not at all.
    }
}

void ShutdownWatchdog::enter(const char *step)
{
    currentStep = step;
}
