/*
 * Passes reads through to another input and hashes a copy of each block on a second thread. Read
 * queues the copies and Work hashes them in order, sharing the queue, the spare buffers and the
 * busy flag under one mutex. FinishHex comes after the last Read.
 */
#include "convert/hashing_input.h"

namespace {

constexpr std::size_t kMaxWaitingBlocks = 3;

} // namespace

CHashingInput::CHashingInput(IRecordingInput& input)
    : m_input(input), m_thread([this](std::stop_token stop) { Work(stop); })
{
}

CHashingInput::~CHashingInput()
{
    m_thread.request_stop();
    m_changed.notify_all();
}

ssize_t CHashingInput::Read(unsigned char* pBuffer, std::size_t nBytes)
{
    const ssize_t nRead = m_input.Read(pBuffer, nBytes);
    if (nRead <= 0)
        return nRead;
    std::unique_lock<std::mutex> lock(m_mutex);
    // The block being hashed has left the queue, so up to three more can wait before the reader is
    // held up.
    m_changed.wait(lock, [this] { return m_waiting.size() < kMaxWaitingBlocks; });
    std::vector<unsigned char> block;
    if (!m_spare.empty()) {
        block = std::move(m_spare.back());
        m_spare.pop_back();
    }
    block.assign(pBuffer, pBuffer + nRead);
    m_waiting.push_back(std::move(block));
    m_changed.notify_all();
    return nRead;
}

void CHashingInput::Work(std::stop_token stop)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (!m_changed.wait(lock, stop, [this] { return !m_waiting.empty(); }))
            return;
        std::vector<unsigned char> block = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_bBusy = true;
        lock.unlock();
        m_hash.Update(block.data(), block.size());
        lock.lock();
        m_bBusy = false;
        m_spare.push_back(std::move(block));
        m_changed.notify_all();
    }
}

std::string CHashingInput::FinishHex()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // An empty queue is not enough: the last block may still be in Update, which runs without the
    // lock.
    m_changed.wait(lock, [this] { return m_waiting.empty() && !m_bBusy; });
    m_nBytesHashed = m_hash.BytesHashed();
    return m_hash.FinishHex();
}
