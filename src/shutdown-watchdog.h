#pragma once
// Bounds the process's end. What a step of it waits for may never come back
// (a thread blocked in a read of a stalled disk, a network thread that Qt
// still runs after its own wait): past the bound the watchdog logs the step
// the end was at and ends the process at once with the code it was to end
// with. Stopped in time, its thread is over, so that no thread of the
// program's is left when the exit handlers run.

#include <condition_variable>
#include <mutex>
#include <thread>

class ShutdownWatchdog
{
public:
    ShutdownWatchdog(int boundMs, int code);
    // The end came in time: the thread stops, and is waited for.
    ~ShutdownWatchdog();
    ShutdownWatchdog(const ShutdownWatchdog &) = delete;
    ShutdownWatchdog &operator=(const ShutdownWatchdog &) = delete;

    // What the end is giving up now, for the log: a text that lives for ever.
    void enter(const char *step);

private:
    void watch();

    const int m_bound_ms;
    const int m_code;
    std::mutex m_mutex;
    std::condition_variable m_stop_asked;
    bool m_stopped = false;
    const char *m_step = "";
    std::thread m_thread;
};
