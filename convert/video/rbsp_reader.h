#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

// The bytes of a NAL unit's payload as its syntax is read: the emulation
// prevention bytes (the 03 of 00 00 03) left out; at most nMaxBytes of them.
std::vector<std::uint8_t> Unescaped(const unsigned char* pData, std::size_t nBytes,
                                    std::size_t nMaxBytes = std::numeric_limits<std::size_t>::max());

// Reads fields of such bytes, most significant bit first; none past the end.
class CBitReader {
public:
    explicit CBitReader(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    std::optional<std::uint32_t> Bits(int nBits);
    // Exp-Golomb ue(v).
    std::optional<std::uint32_t> Ue();

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_nBit = 0;
};
