#pragma once
#include "convert/recording_scanner.h"
#include "convert/sha256.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A recording input whose bytes are hashed (SHA-256) as they are read. The
// hashing runs on a thread of its own, so that the reader pays only for a
// copy of each block; at most a few blocks wait for it.
class CHashingInput : public IRecordingInput {
public:
    explicit CHashingInput(IRecordingInput& input);
    ~CHashingInput() override;
    CHashingInput(const CHashingInput&) = delete;
    CHashingInput& operator=(const CHashingInput&) = delete;

    ssize_t Read(unsigned char* pBuffer, std::size_t nBytes) override;
    std::uint64_t Size() const override { return m_input.Size(); }

    // Waits for every byte read so far and gives their hash (64 hex digits).
    std::string FinishHex();
    // Of the bytes read so far; valid after FinishHex.
    std::uint64_t BytesHashed() const { return m_nBytesHashed; }

private:
    void Work(std::stop_token stop);

    IRecordingInput& m_input;
    CSha256 m_hash;
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<std::vector<unsigned char>> m_waiting;
    std::vector<std::vector<unsigned char>> m_spare;
    bool m_bBusy = false;
    std::uint64_t m_nBytesHashed = 0;
    std::jthread m_thread;
};
