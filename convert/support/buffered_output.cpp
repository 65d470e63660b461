/*
 * Gathers small writes in a 1 MiB buffer and passes them to the descriptor when it is full or on
 * Flush, Sync, WriteAt or Close. All output goes through WriteAll, which repeats partial writes
 * and stops for good at the first error in m_nError.
 */
#include "convert/support/buffered_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

} // namespace

CBufferedOutput::CBufferedOutput(int fd, Ownership ownership)
    : m_fd(fd), m_ownership(ownership), m_buffer(std::make_unique_for_overwrite<unsigned char[]>(kBufferBytes))
{
}

CBufferedOutput::~CBufferedOutput()
{
    if (m_fd >= 0 && m_ownership == Ownership::kCloses)
        ::close(m_fd);
}

// nOffset < 0: at the file's position.
bool CBufferedOutput::WriteAll(const unsigned char* pData, std::size_t nBytes, long long nOffset)
{
    while (nBytes > 0 && m_nError == 0) {
        const ssize_t nWritten = nOffset < 0 ? ::write(m_fd, pData, nBytes) : ::pwrite(m_fd, pData, nBytes, nOffset);
        if (nWritten < 0 && errno == EINTR)
            continue;
        if (nWritten <= 0) {
            // A write that returns 0 sets no errno, so EIO stands for it; otherwise m_nError could
            // stay 0 and hide the failure.
            m_nError = nWritten < 0 ? errno : EIO;
            break;
        }
        pData += nWritten;
        nBytes -= static_cast<std::size_t>(nWritten);
        if (nOffset >= 0)
            nOffset += nWritten;
    }
    return m_nError == 0;
}

bool CBufferedOutput::Flush()
{
    const std::size_t nUsed = m_nUsed;
    // Reset before the write, so a buffer that fails is dropped and never written a second time.
    m_nUsed = 0;
    return WriteAll(m_buffer.get(), nUsed, -1);
}

bool CBufferedOutput::Sync()
{
    // fsync runs only after a successful flush, so its errno cannot replace an earlier one.
    if (Flush() && ::fsync(m_fd) != 0)
        m_nError = errno;
    return m_nError == 0;
}

bool CBufferedOutput::Write(const void* pData, std::size_t nBytes)
{
    const auto* p = static_cast<const unsigned char*>(pData);
    while (nBytes > 0 && m_nError == 0) {
        // Takes what still fits: with 1,048,000 bytes buffered and 1,000 given, 576 are copied,
        // the full buffer is flushed, and the next round copies the other 424.
        const std::size_t nCopied = std::min(nBytes, kBufferBytes - m_nUsed);
        std::memcpy(m_buffer.get() + m_nUsed, p, nCopied);
        m_nUsed += nCopied;
        p += nCopied;
        nBytes -= nCopied;
        if (m_nUsed == kBufferBytes)
            Flush();
    }
    return m_nError == 0;
}

bool CBufferedOutput::WriteAt(std::size_t nOffset, const void* pData, std::size_t nBytes)
{
    // The flush puts earlier bytes in the file first, so they cannot land on top of this patch
    // later. pwrite leaves the file position alone, so later writes go on at the end.
    return Flush() && WriteAll(static_cast<const unsigned char*>(pData), nBytes, static_cast<long long>(nOffset));
}

bool CBufferedOutput::Close()
{
    Flush();
    const int fd = m_fd;
    // Keeps the destructor from closing the descriptor again. Nothing may be written after this,
    // as the descriptor is gone.
    m_fd = -1;
    if (m_ownership == Ownership::kLeavesOpen)
        return m_nError == 0;
    if (::close(fd) != 0 && m_nError == 0)
        m_nError = errno;
    return m_nError == 0;
}
