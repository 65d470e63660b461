#include "convert/video/sample_nal_units.h"

#include "convert/video/annexb.h"

#include <cstring>

namespace {

constexpr std::size_t kPrefixBytes = 4;

bool IsCodecNal(const unsigned char* pNal, std::size_t nNal, std::size_t nHeaderBytes)
{
    return nNal >= nHeaderBytes && (pNal[0] & 0x80) == 0;
}

// Copies each kept NAL unit behind the four bytes that prefix(pAt, nNal)
// writes.
template <typename Prefix>
std::size_t CopyKept(const unsigned char* pData, std::size_t nBytes, std::size_t nHeaderBytes, std::uint8_t* pOut,
                     Prefix prefix)
{
    std::uint8_t* pAt = pOut;
    ForEachNal(pData, nBytes, [&](const unsigned char* pNal, std::size_t nNal) {
        if (IsCodecNal(pNal, nNal, nHeaderBytes)) {
            prefix(pAt, nNal);
            std::memcpy(pAt + kPrefixBytes, pNal, nNal);
            pAt += kPrefixBytes + nNal;
        }
        return true;
    });
    return static_cast<std::size_t>(pAt - pOut);
}

} // namespace

std::size_t SampleBytes(const unsigned char* pData, std::size_t nBytes, std::size_t nHeaderBytes)
{
    std::size_t nSample = 0;
    ForEachNal(pData, nBytes, [&](const unsigned char* pNal, std::size_t nNal) {
        if (IsCodecNal(pNal, nNal, nHeaderBytes))
            nSample += kPrefixBytes + nNal;
        return true;
    });
    return nSample;
}

std::size_t CopySample(const unsigned char* pData, std::size_t nBytes, std::size_t nHeaderBytes, std::uint8_t* pOut)
{
    return CopyKept(pData, nBytes, nHeaderBytes, pOut, [](std::uint8_t* pAt, std::size_t) {
        constexpr unsigned char kStartCode[kPrefixBytes] = {0, 0, 0, 1};
        std::memcpy(pAt, kStartCode, kPrefixBytes);
    });
}

std::size_t CopyLengthPrefixedSample(const unsigned char* pData, std::size_t nBytes, std::size_t nHeaderBytes,
                                     std::uint8_t* pOut)
{
    return CopyKept(pData, nBytes, nHeaderBytes, pOut, [](std::uint8_t* pAt, std::size_t nNal) {
        pAt[0] = static_cast<std::uint8_t>(nNal >> 24);
        pAt[1] = static_cast<std::uint8_t>(nNal >> 16);
        pAt[2] = static_cast<std::uint8_t>(nNal >> 8);
        pAt[3] = static_cast<std::uint8_t>(nNal);
    });
}
