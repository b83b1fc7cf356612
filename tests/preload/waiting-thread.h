#pragma once

// A thread that waits until it is told to stop, for the thread check's tests.

#include <condition_variable>
#include <mutex>
#include <thread>

struct WaitingThread
{
    std::mutex mutex;
    std::condition_variable stopAsked;
    bool stopped = false;
    std::thread thread{[this] {
        std::unique_lock<std::mutex> lock(mutex);
        stopAsked.wait(lock, [this] { return stopped; });
    }};

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopped = true;
        }
        stopAsked.notify_all();
        thread.join();
    }
};
