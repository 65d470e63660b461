/*
 * Walks an access unit's NAL units, noting whether one is an IDR slice and taking the count from
 * the first SEI unit that yields one, then turns both into a roll distance. The decision waits
 * until the walk ends, since an IDR slice anywhere overrides the count.
 */
#include "convert/video/recovery_point.h"

#include "convert/video/annexb.h"
#include "convert/video/rbsp_reader.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

constexpr int kIdrSlice = 5, kSei = 6;
constexpr int kRecoveryPointPayload = 6;
constexpr int kMaxRollDistance = 0x7FFF;

// recovery_frame_cnt of the SEI NAL unit's recovery point message, if any.
std::optional<std::uint32_t> RecoveryFrameCount(const unsigned char* pNal, std::size_t nNal)
{
    const std::vector<std::uint8_t> sei = Unescaped(pNal + 1, nNal - 1); // after the NAL unit header
    std::size_t i = 0;
    while (i < sei.size() && sei[i] != 0x80) { // up to the trailing bits
        const auto Number = [&]() {
            std::size_t nValue = 0;
            // Each FF adds 255 and the first other byte ends the number: FF 05 is 260.
            while (i < sei.size() && sei[i] == 0xFF)
                nValue += sei[i++];
            return i < sei.size() ? nValue + sei[i++] : nValue;
        };
        const std::size_t nType = Number();
        const std::size_t nSize = Number();
        // A size that runs past the payload would put the iterators below beyond the end.
        if (nSize > sei.size() - i)
            return std::nullopt;
        if (nType == kRecoveryPointPayload)
            return CBitReader({sei.begin() + static_cast<std::ptrdiff_t>(i), sei.begin() + static_cast<std::ptrdiff_t>(i + nSize)}).Ue();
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
    // The upper bound is the largest value of a signed 16-bit number.
    return static_cast<int>(std::clamp<std::uint32_t>(*count, 1, kMaxRollDistance));
}
