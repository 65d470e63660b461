#pragma once
#include "convert/mp4/block_list.h"

#include <cstddef>
#include <cstdint>

// A sequence of numbers kept as runs of equal ones (count, value), each run
// packed into a few bytes (variable-length count and zigzag value): the
// decode-time steps and composition offsets of a long recording take a few
// bytes per change rather than per sample.
class CRunList {
public:
    void Add(std::int64_t nValue);
    std::uint64_t Count() const { return m_nCount; }
    bool Empty() const { return m_nCount == 0; }
    // Runs as kept: a value differing from the one before begins one.
    std::size_t Runs() const { return m_nRuns; }

    // Reads the runs from the first on.
    class CReader {
    public:
        explicit CReader(const CRunList& list) : m_list(list) {}
        // False after the last run.
        bool NextRun(std::uint32_t& nCount, std::int64_t& nValue);
        // One value a call; false after the last.
        bool Next(std::int64_t& nValue);

    private:
        std::uint64_t ReadVarint();

        const CRunList& m_list;
        std::size_t m_nAt = 0;          // in the packed bytes
        bool m_bOpenRunRead = false;
        std::uint32_t m_nLeft = 0;      // of the current run, for Next
        std::int64_t m_nValue = 0;
    };

private:
    void Pack();
    void PutVarint(std::uint64_t nValue);

    CBlockList<std::uint8_t> m_bytes; // the closed runs
    std::uint32_t m_nOpenCount = 0;   // the last run, still growing
    std::int64_t m_nOpenValue = 0;
    std::uint64_t m_nCount = 0;
    std::size_t m_nRuns = 0;
};
