#pragma once
#include "convert/support/block_queue.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

// Writes a file's bytes on a thread of its own, so that the kernel's part of
// writing overlaps the work that makes the bytes. Writes are gathered into
// large blocks; at most a few blocks wait. The first failed write is kept
// and every later call reports it. With bStartWriteback each block is also
// sent on to the device as it is written, and what was written is synced
// every so often on a third thread, so that a sync of the whole file at its
// end waits only for the last part (on a virtual disk the host's cache is
// flushed by a sync only, and that takes as long as what it flushes).
class CBackgroundWriter {
public:
    explicit CBackgroundWriter(int fd, bool bStartWriteback = false);
    ~CBackgroundWriter() = default;
    CBackgroundWriter(const CBackgroundWriter&) = delete;
    CBackgroundWriter& operator=(const CBackgroundWriter&) = delete;

    // 0, or the errno of a failed write (now or before).
    int Write(const std::uint8_t* pData, std::size_t nBytes);
    // Waits until every byte given so far is written; 0 or the errno.
    int Flush();

private:
    void Submit();
    int WriteAll(const CBlockQueue::Block& block);

    void AskForSync();
    void SyncWhenAsked(std::stop_token stop);

    int m_fd;
    bool m_bStartWriteback;
    std::uint64_t m_nUnsynced = 0; // written since the last sync was asked for (the writing thread's)
    std::mutex m_syncMutex;
    std::condition_variable_any m_syncAsked;
    bool m_bSyncAsked = false;
    CBlockQueue::Block m_current;
    CBlockQueue m_queue; // after m_fd: its thread writes to it
    std::jthread m_syncer; // last: it ends first, before m_queue's thread writes the blocks that wait
};
