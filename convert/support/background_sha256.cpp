#include "convert/support/background_sha256.h"

#include <cerrno>

#include <unistd.h>

namespace {

constexpr std::size_t kMaxWaitingBlocks = 3;

} // namespace

CBackgroundSha256::CBackgroundSha256() : m_thread([this](std::stop_token stop) { Work(stop); }) {}

CBackgroundSha256::~CBackgroundSha256()
{
    m_thread.request_stop();
    m_changed.notify_all();
}

void CBackgroundSha256::Update(const void* pData, std::size_t nBytes)
{
    if (nBytes == 0)
        return;
    const auto* pBytes = static_cast<const unsigned char*>(pData);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_waiting.size() < kMaxWaitingBlocks; });
    std::vector<unsigned char> block;
    if (!m_spare.empty()) {
        block = std::move(m_spare.back());
        m_spare.pop_back();
    }
    block.assign(pBytes, pBytes + nBytes);
    m_waiting.push_back(std::move(block));
    m_changed.notify_all();
}

void CBackgroundSha256::Work(std::stop_token stop)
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

std::string CBackgroundSha256::FinishHex()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_waiting.empty() && !m_bBusy; });
    return m_hash.FinishHex();
}

int HashFileFrom(int fd, std::uint64_t nFrom, CBackgroundSha256& hash, const std::stop_token& stop)
{
    constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
    std::vector<unsigned char> buffer(kChunkBytes);
    auto nOffset = static_cast<off_t>(nFrom);
    for (;;) {
        if (stop.stop_requested())
            return ECANCELED;
        const ssize_t nRead = ::pread(fd, buffer.data(), buffer.size(), nOffset);
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0)
            return errno;
        if (nRead == 0)
            return 0;
        hash.Update(buffer.data(), static_cast<std::size_t>(nRead));
        nOffset += nRead;
    }
}
