#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The progress of a batch of recordings, shown as a live line on the
// terminal (percent, MB/s, time left, recordings done) or as JSON lines on
// stderr: {"event":"progress","recording":PATH,"percent":P}, at most twice a
// second per recording, the last one 100 for each that succeeded.
class CBatchProgress {
public:
    enum class Mode { kNone, kTerminal, kJson };

    CBatchProgress(Mode mode, const std::vector<std::string>& recordings);

    // From the thread that converts recording nJob.
    void OnBytes(std::size_t nJob, std::uint64_t nDone, std::uint64_t nTotal);
    void OnFinished(std::size_t nJob, bool bOk);

    // Draws the live line again (from one thread, a few times a second).
    void Refresh();
    // Takes the live line away for good.
    void Clear();

private:
    struct Job {
        std::atomic<std::uint64_t> nDone{0};
        std::atomic<std::uint64_t> nTotal{0};
        int nLastPercent = -1; // of the last JSON line
        std::chrono::steady_clock::time_point lastLine;
    };
    void PrintPercent(std::size_t nJob, int nPercent);
    std::string StatusText() const;

    Mode m_mode;
    const std::vector<std::string>& m_recordings;
    std::vector<std::unique_ptr<Job>> m_jobs;
    std::atomic<std::size_t> m_nFinished{0};
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_lastRefresh{};
};
