/*
 * Strips the escaping from a NAL unit payload and reads bit fields out of the result. The reader's
 * position only moves forward, so fields are read in the order of the syntax.
 */
#include "convert/video/rbsp_reader.h"

std::vector<std::uint8_t> Unescaped(const unsigned char* pData, std::size_t nBytes, std::size_t nMaxBytes)
{
    std::vector<std::uint8_t> bytes;
    int nZeros = 0;
    for (std::size_t i = 0; i < nBytes && bytes.size() < nMaxBytes; ++i) {
        if (nZeros >= 2 && pData[i] == 0x03) {
            nZeros = 0;
            continue;
        }
        nZeros = pData[i] == 0x00 ? nZeros + 1 : 0;
        bytes.push_back(pData[i]);
    }
    return bytes;
}

std::optional<std::uint32_t> CBitReader::Bits(int nBits)
{
    std::uint32_t nValue = 0;
    for (int i = 0; i < nBits; ++i) {
        if (m_nBit >= m_bytes.size() * 8)
            return std::nullopt;
        nValue = (nValue << 1) | ((m_bytes[m_nBit / 8] >> (7 - m_nBit % 8)) & 1U);
        ++m_nBit;
    }
    return nValue;
}

std::optional<std::uint32_t> CBitReader::Ue()
{
    int nZeros = 0;
    for (;;) {
        const std::optional<std::uint32_t> bit = Bits(1);
        // More than 31 zeros is refused, which keeps the shift below within 32 bits.
        if (!bit || nZeros > 31)
            return std::nullopt;
        if (*bit == 1)
            break;
        ++nZeros;
    }
    const std::optional<std::uint32_t> rest = Bits(nZeros);
    // Bits 00101 have two leading zeros and a rest of 1, so the value is 3 + 1 = 4.
    return rest ? std::optional<std::uint32_t>(((1U << nZeros) - 1) + *rest) : std::nullopt;
}
