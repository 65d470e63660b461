#include "convert/video/recovery_point.h"

#include "convert/video/annexb.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

constexpr int kIdrSlice = 5, kSei = 6;
constexpr int kRecoveryPointPayload = 6;
constexpr int kMaxRollDistance = 0x7FFF;

// The NAL unit's payload without its header byte and emulation prevention.
std::vector<std::uint8_t> Unescaped(const unsigned char* pNal, std::size_t nNal)
{
    std::vector<std::uint8_t> bytes;
    int nZeros = 0;
    for (std::size_t i = 1; i < nNal; ++i) {
        if (nZeros >= 2 && pNal[i] == 0x03) {
            nZeros = 0;
            continue;
        }
        nZeros = pNal[i] == 0x00 ? nZeros + 1 : 0;
        bytes.push_back(pNal[i]);
    }
    return bytes;
}

// Exp-Golomb ue(v) at the start of the bytes.
std::optional<std::uint32_t> LeadingUe(const std::uint8_t* pData, std::size_t nBytes)
{
    std::size_t nBit = 0;
    const auto Bit = [&]() -> std::optional<unsigned> {
        if (nBit >= nBytes * 8)
            return std::nullopt;
        const unsigned nValue = (pData[nBit / 8] >> (7 - nBit % 8)) & 1U;
        ++nBit;
        return nValue;
    };
    int nZeros = 0;
    for (std::optional<unsigned> bit = Bit(); bit != 1U; bit = Bit()) {
        if (!bit || ++nZeros > 31)
            return std::nullopt;
    }
    std::uint32_t nValue = 0;
    for (int i = 0; i < nZeros; ++i) {
        const std::optional<unsigned> bit = Bit();
        if (!bit)
            return std::nullopt;
        nValue = (nValue << 1) | *bit;
    }
    return ((1U << nZeros) - 1) + nValue;
}

// recovery_frame_cnt of the SEI NAL unit's recovery point message, if any.
std::optional<std::uint32_t> RecoveryFrameCount(const unsigned char* pNal, std::size_t nNal)
{
    const std::vector<std::uint8_t> sei = Unescaped(pNal, nNal);
    std::size_t i = 0;
    while (i < sei.size() && sei[i] != 0x80) { // up to the trailing bits
        const auto Number = [&]() {
            std::size_t nValue = 0;
            while (i < sei.size() && sei[i] == 0xFF)
                nValue += sei[i++];
            return i < sei.size() ? nValue + sei[i++] : nValue;
        };
        const std::size_t nType = Number();
        const std::size_t nSize = Number();
        if (nSize > sei.size() - i)
            return std::nullopt;
        if (nType == kRecoveryPointPayload)
            return LeadingUe(sei.data() + i, nSize);
        i += nSize;
    }
    return std::nullopt;
}

} // namespace

int RecoveryRollDistance(const std::uint8_t* pData, std::size_t nBytes)
{
    bool bIdr = false;
    std::optional<std::uint32_t> count;
    ForEachNal(pData, nBytes, [&](const unsigned char* pNal, std::size_t nNal) {
        const int nType = pNal[0] & 0x1F;
        bIdr = bIdr || nType == kIdrSlice;
        if (nType == kSei && !count)
            count = RecoveryFrameCount(pNal, nNal);
        return true;
    });
    if (bIdr || !count)
        return 0;
    return static_cast<int>(std::clamp<std::uint32_t>(*count, 1, kMaxRollDistance));
}
