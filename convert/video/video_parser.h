#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "convert/video/parser_feed.h"
#include "convert/video/sample_nal_units.h"

enum class StreamCodec { kUnknown, kH264, kHevc };

// An H.264 picture is a frame or one field of one (field coding, PAFF).
enum class PictureStructure { kFrame, kTopField, kBottomField };

// The codec of an elementary stream, told by its first parameter set (an
// H.264 SPS, an H.265 VPS or SPS); kUnknown while none is in the bytes.
StreamCodec DetectStreamCodec(const unsigned char* pData, std::size_t nBytes);
// From a file name: ".h265", ".hevc", ".265" give H.265, anything else H.264.
StreamCodec StreamCodecFromName(const std::string& strPath);

struct PacketFreer {
    void operator()(AVPacket* pPacket) const { av_packet_free(&pPacket); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;

// One access unit (a picture with its parameter sets and SEI) as FFmpeg's
// parser cuts it, still in Annex-B form, with the codec's NAL units only
// (see sample_nal_units.h).
struct AccessUnit {
    PacketPtr packet;
    std::int64_t nStreamOffset = 0; // of its first byte in the video stream
    int nPictureOrder = 0;          // picture order count
    bool bKey = false;              // a sync sample: an H.264 IDR picture, an H.265 IRAP picture
    bool bRecoveryPoint = false;    // H.264: an I picture where decoding may begin (recovery point SEI), no IDR
    bool bResetsOrder = false;      // IDR or BLA: every earlier picture is shown before it
    bool bHasParameterSets = false;
    PictureStructure structure = PictureStructure::kFrame;
    // A field of the other parity and the same frame_num as the field picture
    // just before it (FFmpeg's parser tells it by its field order).
    bool bMatchesLastField = false;
    int nFields = 0; // once paired: 0 a frame picture, 1 a field alone, 2 the two fields of a frame
    std::vector<std::uint32_t> nalSizes; // of the units in the packet, in order
};

class IAccessUnitSink {
public:
    virtual ~IAccessUnitSink() = default;
    // 0, or a negative status that ends the parsing.
    virtual int OnAccessUnit(AccessUnit& unit) = 0;
};

// FFmpeg's H.264/H.265 parser: elementary stream bytes in, access units out.
// The parser is given what it reads of the stream (see parser_feed.h); the
// access units are the stream's own bytes.
class CVideoParser {
public:
    CVideoParser() = default;
    ~CVideoParser();
    CVideoParser(const CVideoParser&) = delete;
    CVideoParser& operator=(const CVideoParser&) = delete;

    // 0 or a negative FFmpeg status.
    int Open(StreamCodec codec);
    StreamCodec Codec() const { return m_codec; }
    // kAccessUnitTooLong when an access unit grew past kMaxAccessUnitBytes:
    // it is discarded (as by Discard) and the rest of the bytes is parsed.
    static constexpr int kAccessUnitTooLong = FFERRTAG('C', 'A', 'U', 'L');
    int Parse(const unsigned char* pData, std::size_t nBytes, IAccessUnitSink& sink);
    // The access unit still held back.
    int Flush(IAccessUnitSink& sink);
    // What the parser holds is damaged: it is let go, and the parser starts
    // anew with the next parameter set in the stream (the bytes before it
    // are passed over: nothing could be decoded of them). 0 or a negative
    // FFmpeg status.
    int Discard();

    // Known from the first access unit with parameter sets on.
    bool HaveParameterSets() const { return !m_extradata.empty(); }
    // The first parameter sets (Annex B), for H.265 also as its decoder
    // configuration record (hvcC), and the picture size they give.
    const std::vector<std::uint8_t>& ParameterSets() const { return m_extradata; }
    const std::vector<std::uint8_t>& HevcConfig() const { return m_hevcConfig; }
    int ConfigWidth() const { return m_nWidth; }
    int ConfigHeight() const { return m_nHeight; }
    // Codec, picture size, parameter sets and tag for the MP4 file. H.265
    // samples must then be length-prefixed (ToLengthPrefixed).
    int FillCodecParameters(AVCodecParameters* pParameters) const;
    // The stream's own frame rate (timing information of its SPS/VPS), 0/1
    // when it gives none.
    AVRational StreamFrameRate() const;
    // The profile (FF_PROFILE_*, or FF_PROFILE_UNKNOWN) and picture size of
    // the last parameter sets the parser met; 0 while it met none.
    int Profile() const;
    // (Those kept with the parameter sets while a parser started anew has
    // met none.)
    int Width() const { return m_pParser != nullptr && m_pParser->width > 0 ? m_pParser->width : m_nWidth; }
    int Height() const { return m_pParser != nullptr && m_pParser->height > 0 ? m_pParser->height : m_nHeight; }

private:
    int GiveParser(IAccessUnitSink& sink);
    int Deliver(int nBytes, IAccessUnitSink& sink);
    int Restart(bool bLetWaitingGo);

    StreamCodec m_codec = StreamCodec::kUnknown;
    AVCodecParserContext* m_pParser = nullptr;
    AVCodecContext* m_pContext = nullptr;
    std::optional<CParserFeed> m_feed;
    std::vector<std::uint8_t> m_extradata;
    std::vector<std::uint8_t> m_hevcConfig;
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::vector<NalSpan> m_nals; // of the access unit being delivered
};
