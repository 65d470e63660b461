/*
 * Copies incoming bytes into blocks and hashes them on the thread of a CBlockQueue. Update fills
 * m_block and swaps it for an emptied one through Push; FinishHex drains the queue before it reads
 * the digest. HashFileFrom feeds such a hash from a descriptor, chunk by chunk.
 */
#include "convert/support/background_sha256.h"

#include <cerrno>

#include <unistd.h>

namespace {

// At most five blocks circulate for one caller: three waiting, one being hashed and one in
// m_block.
constexpr std::size_t kMaxWaitingBlocks = 3;

} // namespace

CBackgroundSha256::CBackgroundSha256()
    : m_queue(kMaxWaitingBlocks, [this](const CBlockQueue::Block& block) {
          // Runs on the queue's thread. It gives 0 each time, so the queue never keeps an error
          // and drops no block.
          m_hash.Update(block.data(), block.size());
          return 0;
      })
{
}

CBackgroundSha256::~CBackgroundSha256() = default;

void CBackgroundSha256::Update(const void* pData, std::size_t nBytes)
{
    if (nBytes == 0)
        return;
    const auto* pBytes = static_cast<const std::uint8_t*>(pData);
    m_block.assign(pBytes, pBytes + nBytes);
    m_queue.Push(m_block);
}

std::string CBackgroundSha256::FinishHex()
{
    // Once drained, the worker is idle, so this thread may use m_hash without a lock.
    m_queue.Drain();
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
        // An interrupted read is repeated at the same offset, as nOffset moves only after a
        // successful one.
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
