#pragma once
#include "convert/recording/recording_scanner.h"
#include "convert/support/block_queue.h"
#include "convert/support/sha256.h"

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>

// SHA-256 on a thread of its own, so that whoever reads the bytes pays only
// for a copy of them; at most a few blocks wait to be hashed.
class CBackgroundSha256 {
public:
    CBackgroundSha256();
    ~CBackgroundSha256();
    CBackgroundSha256(const CBackgroundSha256&) = delete;
    CBackgroundSha256& operator=(const CBackgroundSha256&) = delete;

    void Update(const void* pData, std::size_t nBytes);
    // Waits for every byte given so far and gives their hash (64 hex digits).
    std::string FinishHex();

private:
    CSha256 m_hash;
    CBlockQueue::Block m_block; // the next block to fill
    CBlockQueue m_queue;        // after m_hash: its thread updates it
};

// Hashes the bytes of the open file from nFrom to its end (read with pread,
// so the file's position is left alone). 0, or the errno of a failed read, or
// ECANCELED when stopped.
int HashFileFrom(int fd, std::uint64_t nFrom, CBackgroundSha256& hash, const std::stop_token& stop = {});

// A recording input whose bytes are hashed as they are read.
class CHashingInput : public IRecordingInput {
public:
    explicit CHashingInput(IRecordingInput& input) : m_input(input) {}

    ssize_t Read(unsigned char* pBuffer, std::size_t nBytes) override
    {
        const ssize_t nRead = m_input.Read(pBuffer, nBytes);
        if (nRead > 0)
            m_hash.Update(pBuffer, static_cast<std::size_t>(nRead));
        return nRead;
    }
    std::uint64_t Size() const override { return m_input.Size(); }
    std::string FinishHex() { return m_hash.FinishHex(); }

private:
    IRecordingInput& m_input;
    CBackgroundSha256 m_hash;
};
