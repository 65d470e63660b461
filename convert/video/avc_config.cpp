/*
 * Builds the AVC decoder configuration record (the payload of an avcC box) from Annex-B parameter
 * sets. The NAL units are sorted by type into three lists, which are then written behind a fixed
 * head taken from the first SPS. For profiles beyond 66, 77 and 88 that SPS is also parsed for
 * chroma format and bit depths, which end the record. An empty result means that no valid record
 * could be made.
 */
#include "convert/video/avc_config.h"

#include "convert/video/annexb.h"
#include "convert/video/rbsp_reader.h"

#include <cstddef>
#include <optional>

namespace {

constexpr int kSps = 7, kPps = 8, kSpsExtension = 13;
constexpr std::size_t kMaxSets = 31; // five bits count them

bool HasChromaFormat(int nProfile)
{
    switch (nProfile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
        return true;
    default:
        return false;
    }
}

struct SpsFormat {
    std::uint32_t nChroma = 1;
    std::uint32_t nLumaDepthMinus8 = 0;
    std::uint32_t nChromaDepthMinus8 = 0;
};

// From the SPS NAL unit (its header byte first).
std::optional<SpsFormat> ReadSpsFormat(const std::vector<std::uint8_t>& sps)
{
    // Skips the NAL header byte; the caller has made sure that the SPS has at least 4 bytes.
    CBitReader reader(Unescaped(sps.data() + 1, sps.size() - 1));
    const std::optional<std::uint32_t> profile = reader.Bits(8);
    // After the profile come 16 bits of constraint flags and level, then the SPS id; they are read
    // just to get past them.
    if (!profile || !reader.Bits(16) || !reader.Ue())
        return std::nullopt;
    SpsFormat format;
    if (!HasChromaFormat(static_cast<int>(*profile)))
        return format;
    const std::optional<std::uint32_t> chroma = reader.Ue();
    // Format 3 (4:4:4) is followed by one more flag bit, which must be consumed or the depths
    // would be read from the wrong place.
    if (!chroma || *chroma > 3 || (*chroma == 3 && !reader.Bits(1)))
        return std::nullopt;
    const std::optional<std::uint32_t> luma = reader.Ue();
    const std::optional<std::uint32_t> chromaDepth = reader.Ue();
    if (!luma || !chromaDepth || *luma > 6 || *chromaDepth > 6)
        return std::nullopt;
    return SpsFormat{*chroma, *luma, *chromaDepth};
}

// Each set gets a 16-bit big-endian length before it: 300 bytes give 01 2C. The caller refuses
// sets above 0xFFFF bytes.
void PutSets(std::vector<std::uint8_t>& config, const std::vector<std::vector<std::uint8_t>>& sets)
{
    for (const std::vector<std::uint8_t>& nal : sets) {
        config.push_back(static_cast<std::uint8_t>(nal.size() >> 8));
        config.push_back(static_cast<std::uint8_t>(nal.size()));
        config.insert(config.end(), nal.begin(), nal.end());
    }
}

} // namespace

std::vector<std::uint8_t> BuildAvcDecoderConfig(const std::vector<std::uint8_t>& parameterSets)
{
    std::vector<std::vector<std::uint8_t>> spss, ppss, extensions;
    bool bUsable = true;
    ForEachNal(parameterSets.data(), parameterSets.size(), [&](const unsigned char* pNal, std::size_t nNal) {
        const int nType = pNal[0] & 0x1F;
        auto* pSets = nType == kSps ? &spss : nType == kPps ? &ppss : nType == kSpsExtension ? &extensions : nullptr;
        if (pSets != nullptr) {
            // Tested before the set is added, so a 31st set passes and a 32nd makes the whole
            // input unusable.
            bUsable = bUsable && nNal <= 0xFFFF && pSets->size() < kMaxSets;
            pSets->emplace_back(pNal, pNal + nNal);
        }
        return true;
    });
    if (!bUsable || spss.empty() || ppss.empty() || spss[0].size() < 4)
        return {};
    const std::vector<std::uint8_t>& sps = spss[0];
    const int nProfile = sps[1];
    // The low two bits of 0xFF say that NAL lengths in the samples take 4 bytes. The last byte has
    // its top three bits set and the SPS count below them: one SPS gives 0xE1.
    std::vector<std::uint8_t> config{1, sps[1], sps[2], sps[3], 0xFF, static_cast<std::uint8_t>(0xE0 | spss.size())};
    PutSets(config, spss);
    config.push_back(static_cast<std::uint8_t>(ppss.size()));
    PutSets(config, ppss);
    if (nProfile == 66 || nProfile == 77 || nProfile == 88)
        return config;
    const std::optional<SpsFormat> format = ReadSpsFormat(sps);
    if (!format)
        return {};
    // The reserved high bits are ones: 4:2:0 gives 0xFD, and 8-bit depth gives 0xF8.
    config.push_back(static_cast<std::uint8_t>(0xFC | format->nChroma));
    config.push_back(static_cast<std::uint8_t>(0xF8 | format->nLumaDepthMinus8));
    config.push_back(static_cast<std::uint8_t>(0xF8 | format->nChromaDepthMinus8));
    config.push_back(static_cast<std::uint8_t>(extensions.size()));
    PutSets(config, extensions);
    return config;
}
