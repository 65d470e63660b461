#include "convert/mp4/background_writer.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
constexpr std::size_t kBlocksWaiting = 2;
// With writeback: the file is synced on the side after this many bytes.
constexpr std::uint64_t kSyncEveryBytes = std::uint64_t{64} << 20;

} // namespace

CBackgroundWriter::CBackgroundWriter(int fd, bool bStartWriteback)
    : m_fd(fd), m_bStartWriteback(bStartWriteback), m_queue(kBlocksWaiting, [this](const CBlockQueue::Block& block) { return WriteAll(block); })
{
    m_current.reserve(kBlockBytes);
    if (m_bStartWriteback)
        m_syncer = std::jthread([this](std::stop_token stop) { SyncWhenAsked(stop); });
}

int CBackgroundWriter::Write(const std::uint8_t* pData, std::size_t nBytes)
{
    while (nBytes > 0) {
        const std::size_t nCopied = std::min(nBytes, kBlockBytes - m_current.size());
        m_current.insert(m_current.end(), pData, pData + nCopied);
        pData += nCopied;
        nBytes -= nCopied;
        if (m_current.size() == kBlockBytes)
            Submit();
    }
    return m_queue.Error();
}

// Hands the current block to the thread, waiting while too many wait.
void CBackgroundWriter::Submit()
{
    m_queue.Push(m_current);
    m_current.reserve(kBlockBytes);
}

int CBackgroundWriter::Flush()
{
    if (!m_current.empty())
        Submit();
    return m_queue.Drain();
}

int CBackgroundWriter::WriteAll(const CBlockQueue::Block& block)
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
    if (m_bStartWriteback) { // a hint only: its failure is the final sync's to report
        const off_t nEnd = ::lseek(m_fd, 0, SEEK_CUR);
        const auto nBytes = static_cast<off_t>(block.size());
        if (nEnd >= nBytes)
            ::sync_file_range(m_fd, nEnd - nBytes, nBytes, SYNC_FILE_RANGE_WRITE);
        m_nUnsynced += block.size();
        if (m_nUnsynced >= kSyncEveryBytes) {
            m_nUnsynced = 0;
            AskForSync();
        }
    }
    return 0;
}

// A sync still running when the next is due takes that one's place.
void CBackgroundWriter::AskForSync()
{
    {
        const std::lock_guard lock(m_syncMutex);
        m_bSyncAsked = true;
    }
    m_syncAsked.notify_one();
}

// A hint as well: a failure here is the final sync's to report.
void CBackgroundWriter::SyncWhenAsked(std::stop_token stop)
{
    for (;;) {
        {
            std::unique_lock lock(m_syncMutex);
            if (!m_syncAsked.wait(lock, stop, [this] { return m_bSyncAsked; }))
                return;
            m_bSyncAsked = false;
        }
        ::fdatasync(m_fd);
    }
}
