#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// Writes a file's bytes on a thread of its own, so that the kernel's part of
// writing overlaps the work that makes the bytes. Writes are gathered into
// large blocks; at most a few blocks wait. The first failed write is kept
// and every later call reports it.
class CBackgroundWriter {
public:
    explicit CBackgroundWriter(int fd);
    ~CBackgroundWriter();
    CBackgroundWriter(const CBackgroundWriter&) = delete;
    CBackgroundWriter& operator=(const CBackgroundWriter&) = delete;

    // 0, or the errno of a failed write (now or before).
    int Write(const std::uint8_t* pData, std::size_t nBytes);
    // Waits until every byte given so far is written; 0 or the errno.
    int Flush();

private:
    void Submit(std::unique_lock<std::mutex>& lock);
    void Work(std::stop_token stop);
    int WriteAll(const std::vector<std::uint8_t>& block);

    int m_fd;
    std::vector<std::uint8_t> m_current;
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<std::vector<std::uint8_t>> m_full;
    std::vector<std::vector<std::uint8_t>> m_spare;
    bool m_bBusy = false;
    int m_nError = 0;
    std::jthread m_thread;
};
