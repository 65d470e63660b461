#include "convert/video/sample_nal_units.h"

#include "convert/video/annexb.h"

#include <cstring>

namespace {

constexpr unsigned char kStartCode[4] = {0, 0, 0, 1};

bool IsCodecNal(const unsigned char* pNal, std::size_t nNal, std::size_t nHeaderBytes)
{
    return nNal >= nHeaderBytes && (pNal[0] & 0x80) == 0;
}

} // namespace

std::size_t SampleBytes(const unsigned char* pData, std::size_t nBytes, std::size_t nHeaderBytes)
{
    std::size_t nSample = 0;
    ForEachNal(pData, nBytes, [&](const unsigned char* pNal, std::size_t nNal) {
        if (IsCodecNal(pNal, nNal, nHeaderBytes))
            nSample += sizeof kStartCode + nNal;
        return true;
    });
    return nSample;
}

std::size_t CopySample(const unsigned char* pData, std::size_t nBytes, std::size_t nHeaderBytes, std::uint8_t* pOut)
{
    std::uint8_t* pAt = pOut;
    ForEachNal(pData, nBytes, [&](const unsigned char* pNal, std::size_t nNal) {
        if (IsCodecNal(pNal, nNal, nHeaderBytes)) {
            std::memcpy(pAt, kStartCode, sizeof kStartCode);
            std::memcpy(pAt + sizeof kStartCode, pNal, nNal);
            pAt += sizeof kStartCode + nNal;
        }
        return true;
    });
    return static_cast<std::size_t>(pAt - pOut);
}
