#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Blocks of bytes handed, in order, to a consumer on a thread of its own, so
// that whoever makes the bytes goes on while the consumer works. At most a
// few blocks wait: Push waits while the queue is full. The consumer gives 0
// or an error code; the first error is kept, the blocks after it are
// dropped, and every later call reports it. Blocks are reused: Push gives
// back an emptied one whose memory is kept.
class CBlockQueue {
public:
    using Block = std::vector<std::uint8_t>;
    using Consumer = std::function<int(const Block& block)>;

    // consume runs on the queue's thread, never on two blocks at once.
    CBlockQueue(std::size_t nMaxWaiting, Consumer consume);
    // Blocks that still wait are consumed first, then the thread ends.
    ~CBlockQueue();
    CBlockQueue(const CBlockQueue&) = delete;
    CBlockQueue& operator=(const CBlockQueue&) = delete;

    // Queues block (waiting while nMaxWaiting blocks wait) and leaves an
    // empty one in its place; after an error the block is only emptied.
    // 0 or the kept error.
    int Push(Block& block);
    // Waits until every block queued so far is consumed; 0 or the kept error.
    int Drain();
    // 0 or the kept error, without waiting.
    int Error();

private:
    void Work(std::stop_token stop);

    const std::size_t m_nMaxWaiting;
    const Consumer m_consume;
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<Block> m_waiting;
    std::vector<Block> m_spare;
    bool m_bBusy = false;
    int m_nError = 0;
    std::jthread m_thread; // last: it starts once the members above exist
};
