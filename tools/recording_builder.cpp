/*
 * Weaves an elementary video stream and A-law audio into one recording and works out alongside
 * what splitting it must give back. One builder spreads packets by count over the start codes that
 * FindNalBoundaries reports; the other places samples by time after the access units that
 * FindAccessUnits gets from FFmpeg's parser. Both cut the video at increasing offsets and copy the
 * pieces in order, extending the recording and the expected video in the same loop so that the two
 * stay in step. Further helpers find packets in a finished recording and overwrite their length
 * fields.
 */
#include "tools/recording_builder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <climits>
#include <memory>
#include <set>
#include <stdexcept>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMaxPacketPayload = 4096;
constexpr std::uint8_t kLeadingPayloadCode = 0xD5; // A-law silence; holds no 0x00
constexpr unsigned long long kAlawSampleRate = 8000;

// Writes an 8-byte head and the payload. A length of 320, 0x0140, goes out as 40 01; it fits two
// bytes because both builders refuse packet sizes over 4096. The payload must not lie inside out,
// since the first insert may move that buffer.
void AppendAudioPacket(Bytes& out, const std::uint8_t* payload, std::size_t nLength, std::uint8_t nSequence)
{
    const std::uint8_t head[8] = {0x00, 0x00, 0x01, 0xFA, 0x0E, nSequence,
                                  static_cast<std::uint8_t>(nLength & 0xFF),
                                  static_cast<std::uint8_t>(nLength >> 8)};
    out.insert(out.end(), head, head + 8);
    out.insert(out.end(), payload, payload + nLength);
}

bool IsFrameRate(std::uint8_t nByte) { return nByte >= 1 && nByte <= 30; }

// What the splitter does with an info header it meets while copying: while no
// frame rate is known the header is consumed and leaves one 0x00 in the video;
// afterwards it is ordinary video data.
void ExpectInfoHeader(BuiltRecording& built, std::uint8_t nFrameRateByte)
{
    // A rate byte outside 1 to 30 leaves the rate unknown, so the next header is consumed as well.
    // With no rate known yet, headers of 0, 25 and 30 leave 0x00, 0x00 and then all 16 bytes of
    // the third.
    if (built.nExpectedFrameRate == 0) {
        built.expectedVideo.push_back(0x00);
        if (IsFrameRate(nFrameRateByte))
            built.nExpectedFrameRate = nFrameRateByte;
    } else {
        const Bytes header = BuildInfoHeader(nFrameRateByte);
        built.expectedVideo.insert(built.expectedVideo.end(), header.begin(), header.end());
    }
}

// Both outer vectors have one entry per boundary, with the same index as the list from
// FindNalBoundaries.
struct Insertions {
    std::vector<std::vector<std::uint8_t>> headerRatesAt;  // per boundary
    std::vector<std::vector<std::size_t>> packetsAt;       // packet numbers per boundary
};

Insertions PlanInsertions(std::size_t nBoundaries, std::size_t nSpreadPackets, const RecordingLayout& layout)
{
    Insertions plan;
    plan.headerRatesAt.resize(nBoundaries);
    plan.packetsAt.resize(nBoundaries);
    const std::size_t nHeaders = layout.furtherFrameRateBytes.size();
    // Two headers over 10 boundaries land at 1*10/3 = 3 and 2*10/3 = 6. As k + 1 stays below
    // nHeaders + 1, the index stays below nBoundaries.
    for (std::size_t k = 0; k < nHeaders; ++k)
        plan.headerRatesAt[(k + 1) * nBoundaries / (nHeaders + 1)].push_back(layout.furtherFrameRateBytes[k]);
    // At least one boundary stays usable, so a span of 0 puts the spread packets at the start of
    // the video. The clamp needs nBoundaries to be 1 or more, which holds because
    // FindNalBoundaries always lists offset 0.
    const auto nUsable = std::clamp<std::size_t>(
        static_cast<std::size_t>(layout.audioSpan * static_cast<double>(nBoundaries)), 1, nBoundaries);
    // Five packets over 10 usable boundaries go to 0, 2, 4, 6 and 8; four over 2 go to 0, 0, 1 and
    // 1. Without packets the loop does not run, so nothing is divided by zero.
    for (std::size_t i = 0; i < nSpreadPackets; ++i)
        plan.packetsAt[i * nUsable / nSpreadPackets].push_back(i);
    return plan;
}

struct ParserDeleter {
    void operator()(AVCodecParserContext* pParser) const { av_parser_close(pParser); }
};
// avcodec_free_context wants the address of a pointer, which it sets to null; here that is the
// by-value parameter.
struct CodecContextDeleter {
    void operator()(AVCodecContext* pContext) const { avcodec_free_context(&pContext); }
};

// The parser keeps a 4-byte start code's leading zero with the unit before;
// the splitter and the even weaving count it to the unit it starts.
std::size_t StartCodeBegin(const Bytes& video, std::size_t nOffset)
{
    // For 00 00 00 01 at offset 100 the parser cuts at 101, and 100 is returned. The bounds tests
    // come first so that no byte outside the video is read.
    const bool bLeadingZero = nOffset > 0 && nOffset + 2 < video.size() && video[nOffset - 1] == 0x00
        && video[nOffset] == 0x00 && video[nOffset + 1] == 0x00 && video[nOffset + 2] == 0x01;
    return bLeadingZero ? nOffset - 1 : nOffset;
}

// nUnits counts frames after access units have been grouped. A start frame of 0 passes even with
// no units, which lets an empty video through.
void CheckTimedLayout(const TimedLayout& layout, std::size_t nUnits)
{
    // A size of 0 would keep the loop in AppendAlawPackets from ever advancing.
    if (layout.nAudioPacketSize < 1 || layout.nAudioPacketSize > kMaxPacketPayload)
        throw std::invalid_argument("audio packet size must be 1 to 4096");
    if (layout.frameRate.nNum <= 0 || layout.frameRate.nDen <= 0)
        throw std::invalid_argument("the frame rate must be positive");
    if (layout.nAudioStartFrame > 0 && layout.nAudioStartFrame >= nUnits)
        throw std::invalid_argument("the audio start frame is past the last access unit");
}

void AppendRange(Bytes& out, const Bytes& source, std::size_t nFrom, std::size_t nTo)
{
    out.insert(out.end(), source.begin() + static_cast<std::ptrdiff_t>(nFrom),
               source.begin() + static_cast<std::ptrdiff_t>(nTo));
}

// Appends the samples [nFrom, nTo) of the A-law audio as packets of at most
// nPacketSize bytes, numbering them on from nSequence.
void AppendAlawPackets(Bytes& out, const Bytes& alaw, std::size_t nFrom, std::size_t nTo, std::size_t nPacketSize,
                       std::uint8_t& nSequence)
{
    // 800 samples at 320 a packet become 320, 320 and 160; an empty range adds nothing. The
    // caller's sequence number runs on across calls and wraps from 255 to 0.
    for (std::size_t nOffset = nFrom; nOffset < nTo; nOffset += nPacketSize)
        AppendAudioPacket(out, alaw.data() + nOffset, std::min(nPacketSize, nTo - nOffset), nSequence++);
}

} // namespace

Bytes BuildInfoHeader(std::uint8_t nFrameRateByte, std::uint8_t nFill)
{
    Bytes header(16, nFill);
    header[0] = 0x00;
    header[1] = 0x00;
    header[2] = 0x01;
    header[3] = 0xFC;
    header[5] = nFrameRateByte;
    return header;
}

// Adding nNum - 1 before dividing rounds up. Frame 1 at 25 fps starts at sample 320; at 30000/1001
// it is 8008000/30000, about 266.9, so 267. Counting from frame 0 in integers keeps rounding from
// adding up. nNum must not be 0, which CheckTimedLayout ensures for the timed builder.
std::size_t FirstSampleOfFrame(std::size_t nFrame, FrameRate frameRate)
{
    const auto nNum = static_cast<unsigned long long>(frameRate.nNum);
    const auto nDen = static_cast<unsigned long long>(frameRate.nDen);
    return static_cast<std::size_t>((nFrame * kAlawSampleRate * nDen + nNum - 1) / nNum);
}

// FFmpeg's H.264 parser cuts pictures in two around runs of empty NAL units
// (00 00 01 00 00 01 ...); given zero bytes in place of their start codes,
// as Corvex gives it, it cuts them right. Offsets stay those of the stream.
Bytes WithEmptyUnitsAsZeros(const Bytes& video)
{
    Bytes copy = video;
    // In 00 00 01 00 00 01 65 only the first 01 is cleared, since the second start code is
    // followed by 65. Bytes are replaced, never removed, which is what keeps the offsets valid.
    for (std::size_t i = 0; i + 4 < copy.size(); ++i) {
        if (copy[i] == 0x00 && copy[i + 1] == 0x00 && copy[i + 2] == 0x01 && copy[i + 3] == 0x00 && copy[i + 4] == 0x00)
            copy[i + 2] = 0x00;
    }
    return copy;
}

std::vector<std::size_t> FindAccessUnits(const Bytes& original, VideoCodec codec)
{
    const Bytes video = WithEmptyUnitsAsZeros(original);
    const std::unique_ptr<AVCodecParserContext, ParserDeleter> parser(
        av_parser_init(codec == VideoCodec::kH265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264));
    const std::unique_ptr<AVCodecContext, CodecContextDeleter> context(avcodec_alloc_context3(nullptr));
    if (!parser || !context)
        throw std::runtime_error("FFmpeg's video parser is not available");
    std::vector<std::size_t> units;
    std::size_t nConsumed = 0, nCut = 0;
    bool bFlushed = false;
    // The parser holds a unit back until it sees the next one begin, so a last call with no data
    // is needed to get the final unit out. An empty video goes straight to that call and yields no
    // units.
    while (!bFlushed) {
        bFlushed = nConsumed == video.size();
        // The parser takes its size as an int, so larger streams are fed in several chunks.
        const int nChunk = static_cast<int>(std::min<std::size_t>(video.size() - nConsumed, INT_MAX / 2));
        std::uint8_t* pUnit = nullptr;
        int nUnitSize = 0;
        nConsumed += static_cast<std::size_t>(av_parser_parse2(parser.get(), context.get(), &pUnit, &nUnitSize,
                                                               bFlushed ? nullptr : video.data() + nConsumed, nChunk,
                                                               AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0));
        if (nUnitSize > 0) {
            // Looks at the original, because start codes of empty units are gone from the copy.
            // Units come back to back, so the sum of the sizes so far is the offset of this one;
            // the check after the loop confirms that the sum covers the stream.
            units.push_back(StartCodeBegin(original, nCut));
            nCut += static_cast<std::size_t>(nUnitSize);
        }
    }
    if (nCut != video.size())
        throw std::runtime_error("FFmpeg's video parser did not give back the whole stream");
    return units;
}

std::vector<std::size_t> FindNalBoundaries(const Bytes& video)
{
    std::vector<std::size_t> boundaries{0};
    // Starts at 1 because offset 0 is already listed and the byte before i is read below.
    for (std::size_t i = 1; i + 2 < video.size(); ++i) {
        if (video[i] != 0x00 || video[i + 1] != 0x00 || video[i + 2] != 0x01)
            continue;
        const std::size_t nStart = (video[i - 1] == 0x00) ? i - 1 : i;
        // Keeps the list strictly increasing: a stream that opens with 00 00 00 01 matches at i =
        // 1, gives nStart 0 and is not listed twice.
        if (nStart > boundaries.back())
            boundaries.push_back(nStart);
        i += 2;
    }
    return boundaries;
}

BuiltRecording BuildRecordingWithExpectation(const Bytes& video, const Bytes& alaw, const RecordingLayout& layout)
{
    if (layout.nAudioPacketSize < 1 || layout.nAudioPacketSize > kMaxPacketPayload)
        throw std::invalid_argument("audio packet size must be 1 to 4096");
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(layout.audioSpan >= 0.0 && layout.audioSpan <= 1.0))
        throw std::invalid_argument("audio span must be 0 to 1");

    BuiltRecording built;
    Bytes& out = built.recording;
    // The remainder is 0 to 254, so the bytes are 1 to 255 and cannot form a start code.
    for (std::size_t i = 0; i < layout.nLeadingJunkBytes; ++i)
        out.push_back(static_cast<std::uint8_t>(1 + (i * 37) % 255));
    const Bytes leadingPayload(layout.nAudioPacketSize, kLeadingPayloadCode);
    for (std::size_t i = 0; i < layout.nLeadingAudioPackets; ++i)
        AppendAudioPacket(out, leadingPayload.data(), leadingPayload.size(), static_cast<std::uint8_t>(i));

    const Bytes firstHeader = BuildInfoHeader(layout.nFrameRateByte);
    out.insert(out.end(), firstHeader.begin(), firstHeader.end());
    built.expectedVideo.push_back(0x00);
    // An unusable rate byte is held as 0, which makes ExpectInfoHeader treat the next header as
    // consumed.
    built.nExpectedFrameRate = IsFrameRate(layout.nFrameRateByte) ? layout.nFrameRateByte : 0;

    // Rounds up: 1000 bytes at 320 a packet make 4 packets, the last of 40 bytes.
    const std::size_t nPackets = (alaw.size() + layout.nAudioPacketSize - 1) / layout.nAudioPacketSize;
    // The cap keeps nPackets - nTrailing from wrapping below zero.
    const std::size_t nTrailing = std::min(layout.nTrailingAudioPackets, nPackets);
    auto appendPacket = [&](std::size_t nPacket) {
        const std::size_t nOffset = nPacket * layout.nAudioPacketSize;
        const std::size_t nLength = std::min(layout.nAudioPacketSize, alaw.size() - nOffset);
        AppendAudioPacket(out, alaw.data() + nOffset, nLength, static_cast<std::uint8_t>(nPacket));
    };

    const std::vector<std::size_t> boundaries = FindNalBoundaries(video);
    const Insertions plan = PlanInsertions(boundaries.size(), nPackets - nTrailing, layout);
    for (std::size_t j = 0; j < boundaries.size(); ++j) {
        // At one boundary headers come first, then packets, then the video up to the next
        // boundary, so insertions never fall inside a NAL unit.
        for (std::uint8_t nRateByte : plan.headerRatesAt[j]) {
            const Bytes header = BuildInfoHeader(nRateByte);
            out.insert(out.end(), header.begin(), header.end());
            ExpectInfoHeader(built, nRateByte);
        }
        for (std::size_t nPacket : plan.packetsAt[j])
            appendPacket(nPacket);
        const std::size_t nEnd = (j + 1 < boundaries.size()) ? boundaries[j + 1] : video.size();
        out.insert(out.end(), video.begin() + boundaries[j], video.begin() + nEnd);
        built.expectedVideo.insert(built.expectedVideo.end(), video.begin() + boundaries[j], video.begin() + nEnd);
    }
    for (std::size_t nPacket = nPackets - nTrailing; nPacket < nPackets; ++nPacket)
        appendPacket(nPacket);

    built.expectedAlaw = alaw;
    return built;
}

Bytes BuildRecording(const Bytes& video, const Bytes& alaw, const RecordingLayout& layout)
{
    return BuildRecordingWithExpectation(video, alaw, layout).recording;
}

BuiltRecording BuildTimedRecording(const Bytes& video, const Bytes& alaw, const TimedLayout& layout)
{
    std::vector<std::size_t> units = FindAccessUnits(video, layout.codec);
    // Keeps the first unit of each group: offsets 0, 900, 1500 and 2400 with 2 per frame leave 0
    // and 1500. An odd unit at the end counts as a frame, and a value of 0 acts like 1.
    if (layout.nAccessUnitsPerFrame > 1) {
        std::vector<std::size_t> frames;
        for (std::size_t k = 0; k < units.size(); k += layout.nAccessUnitsPerFrame)
            frames.push_back(units[k]);
        units = std::move(frames);
    }
    CheckTimedLayout(layout, units.size());
    auto inLapse = [&](std::size_t nFrame) {
        return std::any_of(layout.soundLapses.begin(), layout.soundLapses.end(), [&](const TimedLayout::SoundLapse& lapse) {
            return nFrame >= lapse.nFirstFrame && nFrame < lapse.nFirstFrame + lapse.nFrames;
        });
    };
    const std::set<std::size_t> dropped(layout.droppedFrames.begin(), layout.droppedFrames.end());
    // Capped at the audio's size, so once the audio has run out the later frames get empty ranges.
    auto sampleOf = [&](std::size_t nFrame) {
        return std::min(FirstSampleOfFrame(nFrame, layout.frameRate), alaw.size());
    };

    BuiltRecording built;
    built.recording = BuildInfoHeader(layout.nFrameRateByte);
    built.expectedVideo.push_back(0x00);
    built.nExpectedFrameRate = IsFrameRate(layout.nFrameRateByte) ? layout.nFrameRateByte : 0;
    std::uint8_t nSequence = 0;
    for (std::size_t k = 0; k < units.size(); ++k) {
        const std::size_t nUnitEnd = (k + 1 < units.size()) ? units[k + 1] : video.size();
        // Only the video is skipped; the audio step below still runs, so the sound keeps its
        // timing.
        if (!dropped.contains(k)) {
            AppendRange(built.recording, video, units[k], nUnitEnd);
            AppendRange(built.expectedVideo, video, units[k], nUnitEnd);
        }
        if (k >= layout.nAudioStartFrame && !inLapse(k)) {
            // Each range ends where the next frame's begins, so neighbouring frames neither share
            // nor lose samples: at 25 fps frame 3 has 960 up to 1280. The last frame takes all
            // that remains.
            const std::size_t nTo = (k + 1 < units.size()) ? sampleOf(k + 1) : alaw.size();
            AppendAlawPackets(built.recording, alaw, sampleOf(k), nTo, layout.nAudioPacketSize, nSequence);
            AppendRange(built.expectedAlaw, alaw, sampleOf(k), nTo);
        }
    }
    // Without access units the loop above places no sound, so the whole audio follows the header.
    if (units.empty()) {
        AppendAlawPackets(built.recording, alaw, 0, alaw.size(), layout.nAudioPacketSize, nSequence);
        built.expectedAlaw = alaw;
    }
    return built;
}

std::vector<std::size_t> FindAudioPackets(const std::vector<std::uint8_t>& recording)
{
    static const std::uint8_t kMarker[] = {0x00, 0x00, 0x01, 0xFA, 0x0E};
    std::vector<std::size_t> offsets;
    // Goes by the marker bytes and ignores length fields, so a packet is still found after
    // SetAudioPacketLength has changed it.
    for (auto it = recording.begin();
         (it = std::search(it, recording.end(), std::begin(kMarker), std::end(kMarker))) != recording.end(); ++it)
        offsets.push_back(static_cast<std::size_t>(it - recording.begin()));
    return offsets;
}

void SetAudioPacketLength(std::vector<std::uint8_t>& recording, std::size_t nOffset, std::uint16_t nLength)
{
    // at() throws std::out_of_range when the offset leaves no room for the length field.
    recording.at(nOffset + 6) = static_cast<std::uint8_t>(nLength & 0xFF); // little-endian
    recording.at(nOffset + 7) = static_cast<std::uint8_t>(nLength >> 8);
}
