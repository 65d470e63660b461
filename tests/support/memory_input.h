#pragma once
#include "convert/recording/recording_scanner.h"

#include <algorithm>
#include <cstring>
#include <span>

// A recording held in memory; each read gives at most nReadCap bytes (0: as
// many as asked for), as a pipe or a slow device would.
class CMemoryInput : public IRecordingInput {
public:
    explicit CMemoryInput(std::span<const unsigned char> bytes, std::size_t nReadCap = 0)
        : m_bytes(bytes), m_nReadCap(nReadCap)
    {
    }

    ssize_t Read(unsigned char* pBuffer, std::size_t nBytes) override
    {
        std::size_t nGiven = std::min(nBytes, m_bytes.size() - m_nPos);
        if (m_nReadCap != 0)
            nGiven = std::min(nGiven, m_nReadCap);
        if (nGiven > 0)
            std::memcpy(pBuffer, m_bytes.data() + m_nPos, nGiven);
        m_nPos += nGiven;
        return static_cast<ssize_t>(nGiven);
    }

    std::uint64_t Size() const override { return m_bytes.size(); }

private:
    std::span<const unsigned char> m_bytes;
    std::size_t m_nReadCap;
    std::size_t m_nPos = 0;
};
