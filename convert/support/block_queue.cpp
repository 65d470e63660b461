/*
 * A bounded producer-consumer queue under one mutex and one condition variable, which signals both
 * new blocks and freed room. Push moves a block in and takes a spare one out; Work consumes blocks
 * outside the lock and returns them to the spares.
 */
#include "convert/support/block_queue.h"

#include <utility>

// nMaxWaiting must be at least 1: with 0, Push would find no room and wait until an error that
// cannot come.
CBlockQueue::CBlockQueue(std::size_t nMaxWaiting, Consumer consume)
    : m_nMaxWaiting(nMaxWaiting), m_consume(std::move(consume)),
      m_thread([this](std::stop_token stop) { Work(stop); })
{
}

CBlockQueue::~CBlockQueue()
{
    // The join happens when m_thread is destroyed, before the other members as it is declared
    // last, so Work can still use them while it empties the queue.
    m_thread.request_stop();
    m_changed.notify_all();
}

int CBlockQueue::Push(Block& block)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_waiting.size() < m_nMaxWaiting || m_nError != 0; });
    if (m_nError != 0) {
        block.clear();
        return m_nError;
    }
    m_waiting.push_back(std::move(block));
    block = {};
    if (!m_spare.empty()) {
        block = std::move(m_spare.back());
        m_spare.pop_back();
    }
    m_changed.notify_all();
    return 0;
}

int CBlockQueue::Drain()
{
    std::unique_lock lock(m_mutex);
    // m_bBusy counts the block that has left m_waiting but is still being consumed. An error ends
    // the wait early, even with blocks left.
    m_changed.wait(lock, [this] { return (m_waiting.empty() && !m_bBusy) || m_nError != 0; });
    return m_nError;
}

int CBlockQueue::Error()
{
    const std::lock_guard lock(m_mutex);
    return m_nError;
}

// A stop ends the thread only once no block waits (the wait gives the
// predicate's value when stopped).
void CBlockQueue::Work(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_changed.wait(lock, stop, [this] { return !m_waiting.empty(); }))
            return;
        Block block = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_bBusy = true;
        // After an error blocks are still taken out, but not consumed, so the queue empties and
        // the thread can end.
        const bool bConsume = m_nError == 0;
        lock.unlock();
        m_changed.notify_all(); // room for one more
        const int nError = bConsume ? m_consume(block) : 0;
        block.clear();
        lock.lock();
        m_bBusy = false;
        if (nError != 0 && m_nError == 0)
            m_nError = nError;
        m_spare.push_back(std::move(block));
        m_changed.notify_all();
    }
}
