#pragma once
#include "convert/support/block_queue.h"

#include <cstddef>
#include <cstdint>

// Writes a file's bytes on a thread of its own, so that the kernel's part of
// writing overlaps the work that makes the bytes. Writes are gathered into
// large blocks; at most a few blocks wait. The first failed write is kept
// and every later call reports it. With bStartWriteback each block is also
// sent on to the device as it is written, so that a sync of the whole file
// at its end waits only for the last ones.
class CBackgroundWriter {
public:
    explicit CBackgroundWriter(int fd, bool bStartWriteback = false);
    ~CBackgroundWriter();
    CBackgroundWriter(const CBackgroundWriter&) = delete;
    CBackgroundWriter& operator=(const CBackgroundWriter&) = delete;

    // 0, or the errno of a failed write (now or before).
    int Write(const std::uint8_t* pData, std::size_t nBytes);
    // Waits until every byte given so far is written; 0 or the errno.
    int Flush();

private:
    void Submit();
    int WriteAll(const CBlockQueue::Block& block);

    int m_fd;
    bool m_bStartWriteback;
    CBlockQueue::Block m_current;
    CBlockQueue m_queue; // after m_fd: its thread writes to it
};
