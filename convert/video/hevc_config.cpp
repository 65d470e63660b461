/*
 * Builds an hvcC record from Annex-B parameter sets and rewrites packets into the sample form that
 * the record announces. BuildHevcDecoderConfig sorts the NAL units by type, takes profile, level
 * and sub-layers from the first SPS and chroma and bit depth from the pixel format, then copies
 * the units in behind these fields. ToLengthPrefixed shares no state with it, but the two must
 * agree on 4-byte lengths.
 */
#include "convert/video/hevc_config.h"

#include "convert/video/annexb.h"
#include "convert/video/rbsp_reader.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
}

#include <array>
#include <cerrno>
#include <cstring>

namespace {

constexpr int kVps = 32, kSps = 33, kPps = 34, kSeiPrefix = 39;
// The SPS's first bytes after its NAL header: vps id, sub-layers and nesting,
// then the general profile, tier and level, byte-aligned (ISO/IEC 23008-2
// 7.3.2.2 and 7.3.3).
constexpr std::size_t kSpsHeadBytes = 13;

// The type is the six bits below the top bit of the first header byte: 0x42 gives 33, an SPS. The
// unit must hold at least one byte.
int TypeOf(const unsigned char* pNal) { return (pNal[0] >> 1) & 0x3F; }

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t nValue, int nBytes)
{
    for (int i = nBytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(nValue >> (8 * i)));
}

} // namespace

std::vector<std::uint8_t> BuildHevcDecoderConfig(const std::vector<std::uint8_t>& parameterSets, int nPixelFormat)
{
    std::array<std::vector<std::vector<std::uint8_t>>, 4> arrays; // VPS, SPS, PPS, SEI
    ForEachNal(parameterSets.data(), parameterSets.size(), [&](const unsigned char* pNal, std::size_t nNal) {
        const int nType = TypeOf(pNal);
        const int nArray = nType == kVps ? 0 : nType == kSps ? 1 : nType == kPps ? 2 : nType == kSeiPrefix ? 3 : -1;
        // Lengths in the record have 16 bits, so a longer unit is left out; if it was the only
        // VPS, SPS or PPS, the result is empty.
        if (nArray >= 0 && nNal <= 0xFFFF)
            arrays[nArray].emplace_back(pNal, pNal + nNal);
        return true;
    });
    if (arrays[0].empty() || arrays[1].empty() || arrays[2].empty())
        return {};
    const std::vector<std::uint8_t>& nal = arrays[1][0];
    // The two NAL header bytes are skipped and escape bytes removed, because the fields below sit
    // at fixed offsets that a 00 00 03 sequence would shift.
    const std::vector<std::uint8_t> sps = nal.size() > 2 ? Unescaped(nal.data() + 2, nal.size() - 2, kSpsHeadBytes) : std::vector<std::uint8_t>{};
    if (sps.size() < kSpsHeadBytes)
        return {};

    const AVPixFmtDescriptor* pFormat = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(nPixelFormat));
    const int nChroma = pFormat == nullptr ? 1 : pFormat->nb_components < 3 ? 0
        : pFormat->log2_chroma_w == 0                                      ? 3
        : pFormat->log2_chroma_h == 0                                      ? 2
                                                                           : 1;
    // Luma and chroma both get the first component's depth: 10 bits give 2, written as 0xFA.
    const int nDepthMinus8 = pFormat == nullptr ? 0 : pFormat->comp[0].depth - 8;
    const int nSubLayers = ((sps[0] >> 1) & 0x07) + 1;
    const int nTemporalIdNested = sps[0] & 0x01;

    std::vector<std::uint8_t> config{1};
    config.insert(config.end(), sps.begin() + 1, sps.begin() + kSpsHeadBytes); // profile, flags, level
    PutBigEndian(config, 0xF000, 2);                                          // min_spatial_segmentation 0
    config.push_back(0xFC);                                                   // parallelismType unknown
    config.push_back(static_cast<std::uint8_t>(0xFC | nChroma));
    config.push_back(static_cast<std::uint8_t>(0xF8 | (nDepthMinus8 & 0x07)));
    config.push_back(static_cast<std::uint8_t>(0xF8 | (nDepthMinus8 & 0x07)));
    PutBigEndian(config, 0, 2);                                               // avgFrameRate unknown
    // An sps[0] of 0x01 means one sub-layer with nesting and gives 0x0F here. The low two bits, 3,
    // are the length size minus one and must match what ToLengthPrefixed writes.
    config.push_back(static_cast<std::uint8_t>((nSubLayers << 3) | (nTemporalIdNested << 2) | 0x03));
    const int nArrays = static_cast<int>(!arrays[0].empty()) + !arrays[1].empty() + !arrays[2].empty()
        + !arrays[3].empty();
    config.push_back(static_cast<std::uint8_t>(nArrays));
    constexpr int kTypes[] = {kVps, kSps, kPps, kSeiPrefix};
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        if (arrays[i].empty())
            continue;
        config.push_back(static_cast<std::uint8_t>(0x80 | kTypes[i])); // array_completeness
        PutBigEndian(config, static_cast<std::uint32_t>(arrays[i].size()), 2);
        for (const std::vector<std::uint8_t>& nal : arrays[i]) {
            PutBigEndian(config, static_cast<std::uint32_t>(nal.size()), 2);
            config.insert(config.end(), nal.begin(), nal.end());
        }
    }
    return config;
}

// Goes over the units twice, once for the size and once to write. It needs a new buffer because
// the data can grow: 00 00 01 before 5 bytes takes 8 bytes, the prefixed form 9.
int ToLengthPrefixed(AVPacket* pPacket)
{
    std::size_t nOut = 0;
    ForEachNal(pPacket->data, static_cast<std::size_t>(pPacket->size), [&](const unsigned char*, std::size_t nNal) {
        nOut += 4 + nNal;
        return true;
    });
    AVPacket* pOut = av_packet_alloc();
    if (pOut == nullptr || av_new_packet(pOut, static_cast<int>(nOut)) < 0) {
        av_packet_free(&pOut);
        return AVERROR(ENOMEM);
    }
    std::uint8_t* pWrite = pOut->data;
    ForEachNal(pPacket->data, static_cast<std::size_t>(pPacket->size), [&](const unsigned char* pNal, std::size_t nNal) {
        const auto nLength = static_cast<std::uint32_t>(nNal);
        *pWrite++ = static_cast<std::uint8_t>(nLength >> 24);
        *pWrite++ = static_cast<std::uint8_t>(nLength >> 16);
        *pWrite++ = static_cast<std::uint8_t>(nLength >> 8);
        *pWrite++ = static_cast<std::uint8_t>(nLength);
        std::memcpy(pWrite, pNal, nNal);
        pWrite += nNal;
        return true;
    });
    // The old data goes only now, so a failed allocation leaves the packet as it was. Timestamps,
    // flags and side data are then those of a new packet; values set before the call do not carry
    // over.
    av_packet_unref(pPacket);
    av_packet_move_ref(pPacket, pOut);
    av_packet_free(&pOut);
    return 0;
}
