#pragma once
// Reads the start of an open file on a thread of its own, a few blocks ahead
// of its consumer, so that copying the bytes out of the page cache overlaps
// the consumer's work on the block before.

#include <QtGlobal>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ReadAheadReader
{
public:
    // Reads at most limit bytes of fd (which stays the caller's) from where it
    // stands, in blocks of blockBytes.
    ReadAheadReader(int fd, qint64 limit, qint64 blockBytes, int slotCount = 4);
    ~ReadAheadReader();
    ReadAheadReader(const ReadAheadReader &) = delete;
    ReadAheadReader &operator=(const ReadAheadReader &) = delete;

    // The next block's bytes, valid until the next call: its size, 0 once the
    // limit is read, or -1 when a read failed or the file ended early.
    qint64 next(const char **data);

private:
    void readBlocks();

    const int m_fd;
    const qint64 m_limit;
    const qint64 m_block_bytes;
    struct Slot {
        std::unique_ptr<char[]> bytes;
        qint64 length = 0; // as next() answers it
    };
    std::vector<Slot> m_slots;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_filled = 0;   // slots read and not yet handed out
    int m_head = 0;     // the slot next() hands out next
    bool m_held = false; // the slot handed out last is still in use
    bool m_stop = false;
    std::thread m_thread;
};
