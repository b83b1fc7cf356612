/*
 * A thread started by the constructor reads fd into a ring of fixed-size slots, while next() hands
 * them out in the same circular order on the consumer's thread. Both sides share m_filled, m_head
 * and m_held under m_mutex and wake each other through one condition variable. The reader ends
 * after it stores a slot of length 0 or -1, and the destructor sets m_stop and joins the thread
 * before the slots go.
 */
#include "file/readaheadreader.h"

#include <cerrno>
#include <unistd.h>

ReadAheadReader::ReadAheadReader(int fd, qint64 limit, qint64 blockBytes, int slotCount)
    : m_fd(fd), m_limit(limit), m_block_bytes(blockBytes), m_slots(size_t(slotCount))
{
    // Every buffer exists before the thread starts, because the thread writes into the buffers
    // outside the lock.
    for (Slot &slot : m_slots)
        slot.bytes.reset(new char[size_t(blockBytes)]);
    m_thread = std::thread(&ReadAheadReader::readBlocks, this);
}

ReadAheadReader::~ReadAheadReader()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

qint64 ReadAheadReader::next(const char **data)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // m_held is set only for a block with data, so a slot of 0 or -1 is never released and every
    // later call returns it again.
    if (m_held) {
        // The consumer is done with the block it had: its slot may be refilled.
        m_held = false;
        --m_filled;
        m_head = (m_head + 1) % int(m_slots.size());
        m_changed.notify_all();
    }
    m_changed.wait(lock, [this] { return m_filled > 0; });
    const Slot &slot = m_slots[size_t(m_head)];
    if (slot.length > 0) {
        m_held = true;
        *data = slot.bytes.get();
    }
    return slot.length;
}

void ReadAheadReader::readBlocks()
{
    const int slotCount = int(m_slots.size());
    qint64 remaining = m_limit;
    // The reader's slot runs m_filled ahead of m_head, and both step modulo slotCount. A held slot
    // still counts in m_filled, so with four slots the reader gets at most three blocks past the
    // one in use.
    for (int slot = 0;; slot = (slot + 1) % slotCount) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stop || m_filled < slotCount; });
            if (m_stop)
                return;
        }
        qint64 length = 0;
        // With a limit of 10000 and blocks of 4096 bytes, the lengths run 4096, 4096, 1808, then
        // 0. A read that returns 0 before then gives -1.
        if (remaining > 0) {
            ssize_t got;
            do
                got = ::read(m_fd, m_slots[size_t(slot)].bytes.get(), size_t(qMin(remaining, m_block_bytes)));
            while (got < 0 && errno == EINTR);
            // A file that ends before the limit has shrunk: as much a failure as an error.
            length = got > 0 ? got : -1;
            remaining -= qMax<qint64>(length, 0);
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // next() sees the slot only once m_filled grows, and that happens after the slot's
            // bytes and length are in place.
            m_slots[size_t(slot)].length = length;
            ++m_filled;
        }
        m_changed.notify_all();
        if (length <= 0)
            return; // the end, or a failure: next() keeps answering it
    }
}
