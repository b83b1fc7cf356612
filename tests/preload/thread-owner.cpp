// Loaded into a test's child through LD_PRELOAD after the thread check, this
// stands in for a library with a thread of its own from its load to its own
// end (its static object's destructor stops it): the thread check must come
// after that end.

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

struct OwnThread
{
    std::mutex mutex;
    std::condition_variable stopAsked;
    bool stopped = false;
    std::thread thread{[this] {
        std::unique_lock<std::mutex> lock(mutex);
        stopAsked.wait(lock, [this] { return stopped; });
    }};

    ~OwnThread()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopped = true;
        }
        stopAsked.notify_all();
        thread.join();
    }
};

OwnThread ownThread;

} // namespace
