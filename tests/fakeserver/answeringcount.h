#pragma once
// Counts a request among those the fake server has taken and not answered
// yet, while it lives or until done(), and wakes whoever waits for the count.

#include <condition_variable>
#include <mutex>

class AnsweringCount
{
public:
    AnsweringCount(std::mutex &mutex, std::condition_variable &wake, int &count)
        : m_mutex(mutex), m_wake(wake), m_count(count)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
    }
    ~AnsweringCount() { done(); }
    AnsweringCount(const AnsweringCount &) = delete;
    AnsweringCount &operator=(const AnsweringCount &) = delete;

    void done()
    {
        if (m_done)
            return;
        m_done = true;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_count;
        }
        m_wake.notify_all();
    }

private:
    std::mutex &m_mutex;
    std::condition_variable &m_wake;
    int &m_count;
    bool m_done = false;
};
