/*
 * Compares what an MP4 file tells a decoder and a player with the codec parameters expected of a
 * conversion, and words the first difference as a sentence. Control passes through three stages,
 * the codec's configuration, the presentation that FFmpeg reports and the boxes read apart from
 * FFmpeg, and ends at the first that returns text. An empty string means agreement, in the helpers
 * as in the result. No state is kept between calls, and the parameter sets are copied into lists,
 * so nothing returned points into the caller's buffers.
 */
#include "convert/verify/decoder_setup_check.h"

#include "convert/video/annexb.h"

extern "C" {
#include <libavutil/display.h>
}

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using NalList = std::vector<std::vector<std::uint8_t>>;

constexpr int kH264Sps = 7;
constexpr int kH264Pps = 8;

// The SPS and PPS of H.264 parameter sets in Annex-B form, each in order.
void AnnexBParameterSets(const AVCodecParameters& parameters, NalList& sps, NalList& pps)
{
    ForEachNal(parameters.extradata, static_cast<std::size_t>(parameters.extradata_size),
               [&](const unsigned char* pNal, std::size_t nBytes) {
                   // The low five bits of the first byte are the unit's type: 0x67 & 0x1f is 7, an
                   // SPS, and 0x68 & 0x1f is 8, a PPS.
                   const int nType = pNal[0] & 0x1f;
                   if (nType == kH264Sps)
                       sps.emplace_back(pNal, pNal + nBytes);
                   else if (nType == kH264Pps)
                       pps.emplace_back(pNal, pNal + nBytes);
                   return true;
               });
}

// One list of an avcC record (a count in nCountMask, then 16-bit lengths).
bool ReadAvccList(const std::uint8_t*& p, const std::uint8_t* pEnd, int nCountMask, NalList& nals)
{
    // p moves past what is read, so that the next list starts where this one ended.
    if (p >= pEnd)
        return false;
    const int nCount = *p++ & nCountMask;
    for (int i = 0; i < nCount; ++i) {
        if (pEnd - p < 2)
            return false;
        // Big-endian: the bytes 01 02 give 258.
        const std::size_t nLength = static_cast<std::size_t>(p[0]) << 8 | p[1];
        p += 2;
        // The bytes left are compared, rather than p + nLength, so that no pointer is formed past
        // the end.
        if (static_cast<std::size_t>(pEnd - p) < nLength)
            return false;
        nals.emplace_back(p, p + nLength);
        p += nLength;
    }
    return true;
}

std::string ListDifference(const char* szName, const NalList& recording, const NalList& mp4)
{
    // Sizes first, as the loop below indexes both lists with one counter. Order counts too: the
    // same sets in another order differ.
    if (recording.size() != mp4.size())
        return std::string("the MP4 file's decoder configuration holds ") + std::to_string(mp4.size()) + " " + szName
            + ", the recording " + std::to_string(recording.size());
    for (std::size_t i = 0; i < recording.size(); ++i) {
        if (recording[i] != mp4[i])
            return std::string("the MP4 file's ") + szName + " " + std::to_string(i)
                + " differs from the recording's (in its decoder configuration)";
    }
    return {};
}

// avcC: the recording's SPS and PPS, the profile and level of its first SPS,
// and 4-byte lengths (as the MP4 muxer writes it from them).
std::string AvccDifference(const AVCodecParameters& mp4, const AVCodecParameters& expected)
{
    NalList sps;
    NalList pps;
    AnnexBParameterSets(expected, sps, pps);
    const std::uint8_t* p = mp4.extradata;
    const std::uint8_t* pEnd = p + mp4.extradata_size;
    NalList mp4Sps;
    NalList mp4Pps;
    // Five fixed bytes and the two counts make 7, the least a record can have. The size is tested
    // first, so p[0] is not read from empty extradata.
    if (mp4.extradata_size < 7 || p[0] != 1)
        return "the MP4 file's H.264 decoder configuration (avcC) is missing or malformed";
    const std::uint8_t* pLists = p + 5;
    // The SPS count shares its byte with three reserved bits, so 0xe1 & 0x1f is 1; the PPS count
    // fills its byte. Bytes after the PPS list are not compared.
    if (!ReadAvccList(pLists, pEnd, 0x1f, mp4Sps) || !ReadAvccList(pLists, pEnd, 0xff, mp4Pps))
        return "the MP4 file's H.264 decoder configuration (avcC) is malformed";
    if (std::string strWhat = ListDifference("SPS", sps, mp4Sps); !strWhat.empty())
        return strWhat;
    if (std::string strWhat = ListDifference("PPS", pps, mp4Pps); !strWhat.empty())
        return strWhat;
    // Bytes 1 to 3 repeat the profile, compatibility and level bytes that follow the SPS's header
    // byte: an SPS of 67 64 00 28 needs a record of 01 64 00 28.
    if (!sps.empty() && sps[0].size() >= 4 && std::memcmp(p + 1, sps[0].data() + 1, 3) != 0)
        return "the MP4 file's decoder configuration (avcC) gives another profile or level than its SPS";
    // The field holds the length's size less one: 0xff gives 3, which is 4 bytes, and 0xfd gives
    // 1, which is reported as 2.
    if ((p[4] & 3) != 3)
        return "the MP4 file's samples have " + std::to_string((p[4] & 3) + 1)
            + "-byte NAL unit lengths; a conversion writes 4";
    return {};
}

std::string ConfigurationDifference(const AVCodecParameters& mp4, const AVCodecParameters& expected)
{
    // The codec comes first because it decides how the extradata is read; an expected codec other
    // than H.264 is taken as H.265 below.
    if (mp4.codec_id != expected.codec_id)
        return std::string("the MP4 file's video is ") + avcodec_get_name(mp4.codec_id) + ", the recording's "
            + avcodec_get_name(expected.codec_id);
    if (expected.codec_id == AV_CODEC_ID_H264)
        return AvccDifference(mp4, expected);
    // hvc1 (parameter sets only in hvcC) is the form Apple's players take.
    if (mp4.codec_tag != expected.codec_tag)
        return "the MP4 file's H.265 sample entry is not hvc1, as a conversion writes it";
    // hvcC: the record that the conversion builds, as it is.
    const bool bSame = mp4.extradata_size == expected.extradata_size
        && (expected.extradata_size == 0 || std::memcmp(mp4.extradata, expected.extradata, static_cast<std::size_t>(expected.extradata_size)) == 0);
    return bSame ? std::string() : "the MP4 file's H.265 decoder configuration (hvcC) differs from the recording's parameter sets";
}

std::string Ratio(AVRational ratio) { return std::to_string(ratio.num) + ":" + std::to_string(ratio.den); }

// None and 1:1 both show square pixels (a re-mux may write a pasp box of 1:1).
bool SameAspect(AVRational mp4, AVRational expected)
{
    const auto square = [](AVRational ratio) { return ratio.num == 0 || ratio.den == 0 || ratio.num == ratio.den; };
    if (square(expected))
        return square(mp4);
    // Compared by value, so 8:6 equals 4:3. A file without a ratio (0:1) differs here.
    return av_cmp_q(mp4, expected) == 0;
}

std::string PresentationDifference(const AVFormatContext& mp4, const AVStream& video, const AVCodecParameters& expected)
{
    const AVCodecParameters& parameters = *video.codecpar;
    if (parameters.width != expected.width || parameters.height != expected.height)
        return "the MP4 file's picture is " + std::to_string(parameters.width) + "x" + std::to_string(parameters.height)
            + ", the recording's SPS gives " + std::to_string(expected.width) + "x" + std::to_string(expected.height);
    if (!SameAspect(video.sample_aspect_ratio, expected.sample_aspect_ratio)
        || !SameAspect(parameters.sample_aspect_ratio, expected.sample_aspect_ratio))
        return "the MP4 file gives the picture an aspect ratio (" + Ratio(video.sample_aspect_ratio)
            + " pixels) that a conversion does not write";
    std::size_t nMatrixBytes = 0;
    const auto* pMatrix = reinterpret_cast<const std::int32_t*>(
        av_stream_get_side_data(&video, AV_PKT_DATA_DISPLAYMATRIX, &nMatrixBytes));
    // The matrix is 16.16 fixed point except for its last column, which is 2.30, so 1 << 16 and 1
    // << 30 both stand for 1. A file without a matrix passes.
    static constexpr std::int32_t kIdentity[9] = {1 << 16, 0, 0, 0, 1 << 16, 0, 0, 0, 1 << 30};
    if (pMatrix != nullptr && (nMatrixBytes < sizeof kIdentity || std::memcmp(pMatrix, kIdentity, sizeof kIdentity) != 0))
        return "the MP4 file's display matrix turns or mirrors the picture (a conversion writes the identity)";
    // FFmpeg presents cover art as a video stream too, so a file with one counts as having two.
    int nVideoTracks = 0;
    for (unsigned i = 0; i < mp4.nb_streams; ++i)
        nVideoTracks += mp4.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? 1 : 0;
    if (nVideoTracks != 1)
        return "the MP4 file holds " + std::to_string(nVideoTracks) + " video tracks; a conversion writes one";
    return {};
}

// The boxes FFmpeg's demuxer does not tell of. pasp is its aspect ratio,
// compared above; btrt (bit rates) does not change the picture.
std::string BoxesDifference(const VideoTrackBoxes& boxes, const AVCodecParameters& expected)
{
    if (!boxes.bFound)
        return "the MP4 file's video track cannot be read";
    if (boxes.nWidth != static_cast<std::uint32_t>(expected.width) || boxes.nHeight != static_cast<std::uint32_t>(expected.height))
        return "the MP4 file's video track is shown at " + std::to_string(boxes.nWidth) + "x"
            + std::to_string(boxes.nHeight) + ", the recording's picture is " + std::to_string(expected.width) + "x"
            + std::to_string(expected.height);
    // An allow-list: a box type not named here is a difference, so a box that the conversion
    // starts to write must be added.
    for (const std::string& strType : boxes.sampleEntryBoxes) {
        if (strType == "avcC" || strType == "hvcC" || strType == "btrt" || strType == "pasp")
            continue;
        return "the MP4 file's video sample entry holds a '" + strType + "' box"
            + (strType == "clap" ? " (a cropping)" : "") + ", which a conversion does not write";
    }
    return {};
}

} // namespace

std::string DecoderSetupDifference(const AVFormatContext& mp4, const AVStream& video, const VideoTrackBoxes& boxes,
                                   const AVCodecParameters& expected)
{
    if (std::string strWhat = ConfigurationDifference(*video.codecpar, expected); !strWhat.empty())
        return strWhat;
    if (std::string strWhat = PresentationDifference(mp4, video, expected); !strWhat.empty())
        return strWhat;
    return BoxesDifference(boxes, expected);
}
