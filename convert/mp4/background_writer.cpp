#include "convert/mp4/background_writer.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
constexpr std::size_t kBlocksWaiting = 4;

} // namespace

CBackgroundWriter::CBackgroundWriter(int fd) : m_fd(fd), m_thread([this](std::stop_token stop) { Work(stop); })
{
    m_current.reserve(kBlockBytes);
}

CBackgroundWriter::~CBackgroundWriter()
{
    m_thread.request_stop();
    m_changed.notify_all();
}

int CBackgroundWriter::Write(const std::uint8_t* pData, std::size_t nBytes)
{
    while (nBytes > 0) {
        const std::size_t nCopied = std::min(nBytes, kBlockBytes - m_current.size());
        m_current.insert(m_current.end(), pData, pData + nCopied);
        pData += nCopied;
        nBytes -= nCopied;
        if (m_current.size() == kBlockBytes) {
            std::unique_lock lock(m_mutex);
            Submit(lock);
        }
    }
    const std::lock_guard lock(m_mutex);
    return m_nError;
}

// Hands the current block to the thread, waiting while too many wait.
void CBackgroundWriter::Submit(std::unique_lock<std::mutex>& lock)
{
    m_changed.wait(lock, [this] { return m_full.size() < kBlocksWaiting || m_nError != 0; });
    if (m_nError != 0) {
        m_current.clear();
        return;
    }
    m_full.push_back(std::move(m_current));
    if (!m_spare.empty()) {
        m_current = std::move(m_spare.back());
        m_spare.pop_back();
    } else {
        m_current = {};
        m_current.reserve(kBlockBytes);
    }
    m_changed.notify_all();
}

int CBackgroundWriter::Flush()
{
    std::unique_lock lock(m_mutex);
    if (!m_current.empty())
        Submit(lock);
    m_changed.wait(lock, [this] { return (m_full.empty() && !m_bBusy) || m_nError != 0; });
    return m_nError;
}

int CBackgroundWriter::WriteAll(const std::vector<std::uint8_t>& block)
{
    const std::uint8_t* pData = block.data();
    std::size_t nLeft = block.size();
    while (nLeft > 0) {
        const ssize_t nWritten = ::write(m_fd, pData, nLeft);
        if (nWritten < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        pData += nWritten;
        nLeft -= static_cast<std::size_t>(nWritten);
    }
    return 0;
}

void CBackgroundWriter::Work(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_changed.wait(lock, stop, [this] { return !m_full.empty(); }))
            return;
        std::vector<std::uint8_t> block = std::move(m_full.front());
        m_full.pop_front();
        m_bBusy = true;
        const bool bWrite = m_nError == 0; // after a failure the rest is dropped
        lock.unlock();
        const int nError = bWrite ? WriteAll(block) : 0;
        block.clear();
        lock.lock();
        m_bBusy = false;
        if (nError != 0 && m_nError == 0)
            m_nError = nError;
        m_spare.push_back(std::move(block));
        m_changed.notify_all();
    }
}
