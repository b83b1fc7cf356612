#include "shutdown-watchdog.h"

#include <QtGlobal>

#include <chrono>
#include <future>
#include <memory>
#include <unistd.h>

namespace {

// The log may lie on the stalled disk too: its line gets this long.
const std::chrono::milliseconds kLastLineMs(500);

[[noreturn]] void endNow(const char *step, int boundMs, int code)
{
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

ShutdownWatchdog::ShutdownWatchdog(int boundMs, int code) : m_bound_ms(boundMs), m_code(code)
{
    m_thread = std::thread(&ShutdownWatchdog::watch, this);
}

ShutdownWatchdog::~ShutdownWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
    }
    m_stop_asked.notify_all();
    m_thread.join();
}

void ShutdownWatchdog::enter(const char *step)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_step = step;
}

void ShutdownWatchdog::watch()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_stop_asked.wait_for(lock, std::chrono::milliseconds(m_bound_ms), [this] { return m_stopped; }))
        return;
    endNow(m_step, m_bound_ms, m_code);
}
