// The H.265 decoder configuration (hvcC) built from Annex-B parameter sets,
// read back by its layout in ISO/IEC 14496-15: the SPS's profile bytes, the
// pixel format's chroma and depth, the sub-layers, and the parameter sets in
// their arrays; and the length-prefixed samples.
#include "convert/video/hevc_config.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The general profile, tier and level as an SPS carries them: Main, level 3.1.
const Bytes kProfile = {0x01, 0x60, 0x00, 0x00, 0x00, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5D};

const Bytes kVps = {0x40, 0x01, 0x0C, 0x01, 0xFF, 0xFF, 0x80};
const Bytes kPps = {0x44, 0x01, 0xC1, 0x72, 0xB4, 0x80};
const Bytes kSei = {0x4E, 0x01, 0x05, 0x02, 0xAA, 0x80};
const Bytes kAud = {0x46, 0x01, 0x50};

// An SPS with nSubLayers and the temporal-id nesting flag, then kProfile (or
// profile), then the rest of a parameter set.
Bytes Sps(int nSubLayers, bool bNested, const Bytes& profile = kProfile)
{
    Bytes sps = {0x42, 0x01, static_cast<std::uint8_t>(((nSubLayers - 1) << 1) | (bNested ? 1 : 0))};
    sps.insert(sps.end(), profile.begin(), profile.end());
    sps.insert(sps.end(), {0xA0, 0x03, 0xC0, 0x80});
    return sps;
}

Bytes AnnexB(std::initializer_list<Bytes> nals)
{
    Bytes stream;
    for (const Bytes& nal : nals) {
        stream.insert(stream.end(), {0x00, 0x00, 0x00, 0x01});
        stream.insert(stream.end(), nal.begin(), nal.end());
    }
    return stream;
}

struct Array {
    int nType;
    std::vector<Bytes> nals;
    bool operator==(const Array&) const = default;
};

void PrintTo(const Array& array, std::ostream* os)
{
    *os << "{type " << array.nType << ", " << array.nals.size() << " NAL units}";
}

// The arrays of a configuration, each marked complete; empty (with a
// failure) where the layout does not add up.
std::vector<Array> ArraysOf(const Bytes& config)
{
    std::vector<Array> arrays;
    if (config.size() < 23) {
        ADD_FAILURE() << "a configuration of " << config.size() << " bytes";
        return arrays;
    }
    std::size_t nPos = 23;
    auto take16 = [&] {
        const int nValue = (config.at(nPos) << 8) | config.at(nPos + 1);
        nPos += 2;
        return nValue;
    };
    for (int nArray = 0; nArray < config[22]; ++nArray) {
        const std::uint8_t nHead = config.at(nPos++);
        EXPECT_EQ(nHead & 0x80, 0x80) << "array_completeness";
        Array array{nHead & 0x3F, {}};
        for (int nCount = take16(); nCount > 0; --nCount) {
            const int nLength = take16();
            array.nals.emplace_back(config.begin() + nPos, config.begin() + nPos + nLength);
            nPos += nLength;
        }
        arrays.push_back(array);
    }
    EXPECT_EQ(nPos, config.size()) << "bytes after the last array";
    return arrays;
}

// Every byte before the arrays, for the Main profile stream in 4:2:0 at 8
// bits with one sub-layer, nested.
TEST(HevcDecoderConfig, HeadOfAMainProfileStream)
{
    const Bytes config = BuildHevcDecoderConfig(AnnexB({kVps, Sps(1, true), kPps}), AV_PIX_FMT_YUV420P);
    const Bytes head = {0x01, // configurationVersion
                        0x01, 0x60, 0x00, 0x00, 0x00, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5D,
                        0xF0, 0x00, // min_spatial_segmentation_idc 0
                        0xFC,       // parallelismType 0
                        0xFD,       // chroma_format_idc 1
                        0xF8, 0xF8, // bit depths 8
                        0x00, 0x00, // avgFrameRate
                        0x0F,       // constantFrameRate 0, one temporal layer, nested, 4-byte lengths
                        0x03};      // arrays
    ASSERT_GE(config.size(), head.size());
    EXPECT_EQ(Bytes(config.begin(), config.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
    EXPECT_EQ(ArraysOf(config), (std::vector<Array>{{32, {kVps}}, {33, {Sps(1, true)}}, {34, {kPps}}}));
}

// Chroma format and bit depth from the pixel format (4:2:0 at 8 bits when it
// is unknown), temporal layers and nesting from the SPS.
TEST(HevcDecoderConfig, FormatAndLayersFromTheStream)
{
    const struct {
        const char* szName;
        int nPixelFormat;
        int nSubLayers;
        bool bNested;
        std::uint8_t nChroma;      // byte 16
        std::uint8_t nDepth;       // bytes 17 and 18
        std::uint8_t nLayersByte;  // byte 21
    } cases[] = {
        {"4:2:0, 10 bits", AV_PIX_FMT_YUV420P10LE, 1, true, 0xFD, 0xFA, 0x0F},
        {"4:2:2", AV_PIX_FMT_YUV422P, 1, true, 0xFE, 0xF8, 0x0F},
        {"4:4:4, 12 bits", AV_PIX_FMT_YUV444P12LE, 1, true, 0xFF, 0xFC, 0x0F},
        {"monochrome", AV_PIX_FMT_GRAY8, 1, true, 0xFC, 0xF8, 0x0F},
        {"pixel format unknown", -1, 1, true, 0xFD, 0xF8, 0x0F},
        {"three sub-layers, not nested", AV_PIX_FMT_YUV420P, 3, false, 0xFD, 0xF8, 0x1B},
        {"seven sub-layers (the most), nested", AV_PIX_FMT_YUV420P, 7, true, 0xFD, 0xF8, 0x3F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        const Bytes config = BuildHevcDecoderConfig(AnnexB({kVps, Sps(c.nSubLayers, c.bNested), kPps}), c.nPixelFormat);
        ASSERT_GE(config.size(), 23u);
        EXPECT_EQ(config[16], c.nChroma);
        EXPECT_EQ(config[17], c.nDepth);
        EXPECT_EQ(config[18], c.nDepth);
        EXPECT_EQ(config[21], c.nLayersByte);
    }
}

// The arrays hold VPS, SPS, PPS and prefix SEI in that order whatever the
// order of the stream, each NAL unit as it is (emulation prevention kept);
// other units are left out. The profile is read without emulation
// prevention.
TEST(HevcDecoderConfig, ArraysHoldTheParameterSetsAsTheyAre)
{
    const Bytes escapedProfile = {0x01, 0x00, 0x00, 0x03, 0x01, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5D};
    const Bytes secondSps = Sps(2, false);
    const Bytes config = BuildHevcDecoderConfig(
        AnnexB({kAud, kPps, kSei, Sps(1, true, escapedProfile), kVps, secondSps}), AV_PIX_FMT_YUV420P);
    EXPECT_EQ(ArraysOf(config), (std::vector<Array>{{32, {kVps}},
                                                     {33, {Sps(1, true, escapedProfile), secondSps}},
                                                     {34, {kPps}},
                                                     {39, {kSei}}}));
    ASSERT_GE(config.size(), 23u);
    const Bytes profile(config.begin() + 1, config.begin() + 13);
    EXPECT_EQ(profile, (Bytes{0x01, 0x00, 0x00, 0x01, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5D, 0xA0}))
        << "the first SPS's, its 0x03 removed";
    EXPECT_EQ(config[21], 0x0F) << "the first SPS's layers";
}

TEST(HevcDecoderConfig, NoConfigurationWithoutUsableParameterSets)
{
    const Bytes shortSps = {0x42, 0x01, 0x01, 0x01, 0x60, 0x00, 0x00, 0x00, 0x90, 0x00, 0x00, 0x80};
    const struct {
        const char* szName;
        Bytes parameterSets;
    } cases[] = {
        {"nothing", {}},
        {"no VPS", AnnexB({Sps(1, true), kPps})},
        {"no SPS", AnnexB({kVps, kPps})},
        {"no PPS", AnnexB({kVps, Sps(1, true)})},
        {"SPS cut before its level", AnnexB({kVps, shortSps, kPps})},
        {"no start codes", Sps(1, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        EXPECT_TRUE(BuildHevcDecoderConfig(c.parameterSets, AV_PIX_FMT_YUV420P).empty());
    }
}

// Start codes of three and four bytes alike become 4-byte big-endian lengths.
TEST(HevcDecoderConfig, SamplesBecomeLengthPrefixed)
{
    Bytes annexB = {0x00, 0x00, 0x00, 0x01, 0x40, 0x01, 0x0C, 0x00, 0x00, 0x01, 0x26, 0x01, 0xAF, 0x09};
    const Bytes slice(300, 0x5A);
    annexB.insert(annexB.end(), {0x00, 0x00, 0x01});
    annexB.insert(annexB.end(), slice.begin(), slice.end());
    AVPacket* pPacket = av_packet_alloc();
    ASSERT_NE(pPacket, nullptr);
    ASSERT_EQ(av_new_packet(pPacket, static_cast<int>(annexB.size())), 0);
    std::copy(annexB.begin(), annexB.end(), pPacket->data);
    ASSERT_EQ(ToLengthPrefixed(pPacket), 0);
    Bytes expected = {0x00, 0x00, 0x00, 0x03, 0x40, 0x01, 0x0C, 0x00, 0x00, 0x00, 0x04, 0x26, 0x01, 0xAF, 0x09,
                      0x00, 0x00, 0x01, 0x2C};
    expected.insert(expected.end(), slice.begin(), slice.end());
    EXPECT_EQ(Bytes(pPacket->data, pPacket->data + pPacket->size), expected);
    av_packet_free(&pPacket);
}

} // namespace
