/*
 * Plays a media file with ffmpeg or gst-launch-1.0, which write raw pictures and raw sound into a
 * temporary directory while their logs tell when each block is due. The parsers turn that log into
 * blocks that tie a time in seconds to a byte range of the raw file. Offsets are running sums of
 * the logged sizes, so the log must list blocks in the order in which they were written. Play
 * compares the sums with the file sizes, and FramesOf and BeepOnsets rely on that check when they
 * index the bytes. The exported functions differ in which streams they play and what they derive
 * from the blocks.
 */
#include "tests/support/playback_probe.h"

#include "tests/support/media_probe.h"
#include "tests/support/test_support.h"

extern "C" {
#include <libavutil/md5.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <optional>
#include <regex>
#include <stdexcept>

namespace fs = std::filesystem;

namespace corvex_test {

namespace {

constexpr double kFlashLuma = 128.0; // half way between black and white
// 4096 on the signed 16-bit scale; BeepOnsets compares magnitudes, so -4096 is loud as well.
constexpr int kLoudSample = 32768 / 8;
// Seconds. A tone swings through zero in every cycle, so single quiet samples must not end a beep;
// only a gap this long between two loud samples lets a new one begin.
constexpr double kQuietBeforeBeep = 0.1;
// Nanoseconds. Stands for "none" in GStreamer's log and for a segment without an end, so compare
// with it before doing arithmetic on a time.
constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::max();
constexpr double kNanosecond = 1e-9;

// A stretch of a player's raw output (pictures as packed yuv420p, sound as
// mono s16le): where it lies in the file the player wrote and when it is
// shown or sounded.
struct RawBlock {
    double time = 0.0;
    std::size_t nOffset = 0;
    std::size_t nBytes = 0;
};

// The blocks that a player played and the bytes it reported in all.
struct ReportedBlocks {
    // In log order. With GStreamer, buffers outside their segment have no entry, so the offsets of
    // neighbouring blocks may leave a gap.
    std::vector<RawBlock> blocks;
    // Counts unplayed bytes too, since those are in the file as well; while parsing it is also the
    // offset of the next block.
    std::size_t nBytes = 0;
};

struct RawPlayback {
    ReportedBlocks video; // a picture each
    ReportedBlocks audio;
    Bytes videoBytes;
    Bytes audioBytes;
    // Stays 0 when no sound is played; BeepOnsets divides by it only while walking audio blocks.
    int nSampleRate = 0;
};

// What to play: the first video and the first audio stream, each only
// when its codec is set.
struct StreamsToPlay {
    std::string strVideoCodec;
    std::string strAudioCodec;
    int nSampleRate = 0;
};

StreamsToPlay StreamsOf(const fs::path& file)
{
    StreamsToPlay streams;
    for (const ProbedStream& stream : ProbeStreams(file)) {
        // Once a name is set, later streams of the type are passed over, which matches the 0:v:0
        // and video_0 that the commands ask for.
        if (stream.strCodecType == "video" && streams.strVideoCodec.empty())
            streams.strVideoCodec = stream.strCodecName;
        if (stream.strCodecType == "audio" && streams.strAudioCodec.empty()) {
            streams.strAudioCodec = stream.strCodecName;
            streams.nSampleRate = stream.nSampleRate;
        }
    }
    return streams;
}

void CheckReported(const ReportedBlocks& reported, const Bytes& bytes, const char* szWhat)
{
    // One missed log line would shift the offset of every block after it, so a differing total is
    // an error. A stream that was not played passes as 0 against 0.
    if (reported.nBytes != bytes.size())
        throw std::runtime_error(std::string("the player wrote other ") + szWhat + " than it reported");
}

// ffmpeg: showinfo and ashowinfo report each picture's and each block of
// samples' timestamp as the decoder gives it, in the order played.

std::string FfmpegCommand(const fs::path& file, const StreamsToPlay& streams, const fs::path& work)
{
    // The -copyts option keeps the file's own timestamps instead of moving the start to zero, and
    // -v info is the level at which showinfo and ashowinfo write their lines.
    std::string strCommand = "ffmpeg -nostdin -hide_banner -nostats -v info -y -copyts -i " + ShellQuote(file.string());
    // With -fps_mode passthrough no picture is repeated or dropped after showinfo has logged it,
    // so the log and video.yuv hold the same pictures.
    if (!streams.strVideoCodec.empty())
        strCommand += " -map 0:v:0 -vf showinfo -fps_mode passthrough -pix_fmt yuv420p -f rawvideo "
            + ShellQuote((work / "video.yuv").string());
    // Mixing down to one channel after ashowinfo keeps the number of samples, so nb_samples still
    // gives the size of what is written.
    if (!streams.strAudioCodec.empty())
        strCommand += " -map 0:a:0 -af ashowinfo -ac 1 -f s16le " + ShellQuote((work / "audio.pcm").string());
    return strCommand;
}

ReportedBlocks ParseShowinfo(const std::string& strLog)
{
    static const std::regex s_timeBase(R"(\[Parsed_showinfo_\d+ @ [^\]]+\] config in time_base: (\d+)/(\d+))");
    static const std::regex s_frame(R"(\[Parsed_showinfo_\d+ @ [^\]]+\] n: *\d+ pts: *(-?\d+) .* s:(\d+)x(\d+) )");
    double timeBase = 0.0;
    ReportedBlocks reported;
    for (const std::string& strLine : TextLines(strLog)) {
        std::smatch match;
        if (std::regex_search(strLine, match, s_timeBase)) {
            // Seconds per pts unit, taken from the line that showinfo logs before its frames. With
            // 1/12800, a pts of 1024 becomes 0.08 s.
            timeBase = std::stod(match[1]) / std::stod(match[2]);
        } else if (std::regex_search(strLine, match, s_frame)) {
            const std::size_t nWidth = std::stoul(match[2]), nHeight = std::stoul(match[3]);
            // One full luma plane and two chroma planes of half the width and height, rounded up:
            // 5x3 gives 15 + 2 * 3 * 2 = 27 bytes.
            const std::size_t nBytes = nWidth * nHeight + 2 * ((nWidth + 1) / 2) * ((nHeight + 1) / 2);
            reported.blocks.push_back({std::stod(match[1]) * timeBase, reported.nBytes, nBytes});
            reported.nBytes += nBytes;
        }
    }
    return reported;
}

ReportedBlocks ParseAshowinfo(const std::string& strLog, int& nSampleRate)
{
    static const std::regex s_block(
        R"(\[Parsed_ashowinfo_\d+ @ [^\]]+\] n:\d+ pts:(-?\d+) .* rate:(\d+) nb_samples:(\d+) )");
    ReportedBlocks reported;
    for (const std::string& strLine : TextLines(strLog)) {
        std::smatch match;
        if (!std::regex_search(strLine, match, s_block))
            continue;
        // The pts is divided by this rate, so it is read as a count of samples: 12000 at 48000 Hz
        // is 0.25 s.
        nSampleRate = std::stoi(match[2]);
        // Two bytes per sample, as the output is mono s16le whatever the number of channels in the
        // file.
        const std::size_t nBytes = 2 * std::stoul(match[3]);
        reported.blocks.push_back({std::stod(match[1]) / nSampleRate, reported.nBytes, nBytes});
        reported.nBytes += nBytes;
    }
    return reported;
}

RawPlayback PlayWithFfmpeg(const fs::path& file, const StreamsToPlay& streams)
{
    const TempDir work;
    const CommandResult result = RunCommandOrThrow(FfmpegCommand(file, streams, work.path()));
    RawPlayback playback;
    if (!streams.strVideoCodec.empty()) {
        playback.video = ParseShowinfo(result.strStderr);
        playback.videoBytes = ReadFileBytes(work / "video.yuv");
    }
    if (!streams.strAudioCodec.empty()) {
        playback.audio = ParseAshowinfo(result.strStderr, playback.nSampleRate);
        playback.audioBytes = ReadFileBytes(work / "audio.pcm");
    }
    return playback;
}

// GStreamer: identity elements in front of the sinks log each buffer, and
// the core logs the segment event each of them receives; a buffer plays at
// its running time in that segment.

std::string GstDecoder(const std::string& strCodec)
{
    if (strCodec == "h264")
        return "avdec_h264";
    if (strCodec == "hevc")
        return "avdec_h265";
    if (strCodec == "aac")
        return "avdec_aac";
    // Reached while the command is still being built, so a file with another codec fails before
    // any player starts.
    throw std::runtime_error("no GStreamer decoder chosen for " + strCodec);
}

// The inner quotes are for gst-launch's own pipeline syntax and ShellQuote is for the shell; a
// path with spaces has to get through both.
std::string GstLocation(const fs::path& path) { return ShellQuote("location=\"" + path.string() + "\""); }

std::string GstCommand(const fs::path& file, const StreamsToPlay& streams, const fs::path& work)
{
    // Zero turns off each of the queue's limits. One demuxer feeds both branches, and a full queue
    // in one would block it while the other still waits for data.
    const std::string strQueue = " ! queue max-size-buffers=0 max-size-bytes=0 max-size-time=0 ! ";
    // The event category supplies the segment lines and the identity category the buffer lines
    // that ParseGstLog searches for. Without NO_COLOR, escape codes could split the text its
    // patterns match.
    std::string strCommand = "GST_DEBUG=GST_EVENT:5,identity:7 GST_DEBUG_NO_COLOR=1 GST_DEBUG_FILE="
        + ShellQuote((work / "gst.log").string()) + " gst-launch-1.0 -q filesrc " + GstLocation(file)
        + " ! qtdemux name=demux";
    // I420 has the plane order of yuv420p, so FramesOf can treat both players' pictures alike. The
    // probe stands directly before the filesink, so the sizes it logs are those written to the
    // file.
    if (!streams.strVideoCodec.empty())
        strCommand += " demux.video_0" + strQueue + GstDecoder(streams.strVideoCodec)
            + " ! videoconvert ! video/x-raw,format=I420 ! identity name=probe_video silent=false ! filesink "
            + GstLocation(work / "video.yuv");
    if (!streams.strAudioCodec.empty())
        strCommand += " demux.audio_0" + strQueue + GstDecoder(streams.strAudioCodec)
            + " ! audioconvert ! audio/x-raw,format=S16LE,channels=1"
            + " ! identity name=probe_audio silent=false ! filesink "
            + GstLocation(work / "audio.pcm");
    return strCommand;
}

// Times in nanoseconds. Buffers from nStart up to nStop are played, and nBase is the running time
// at which nStart is due.
struct Segment {
    std::int64_t nStart = 0;
    std::int64_t nStop = kNoTime;
    std::int64_t nBase = 0;
};

std::int64_t GstTime(const std::string& strTime) // "0:00:01.040000000", "none"
{
    if (strTime == "none")
        return kNoTime;
    unsigned nHours = 0, nMinutes = 0, nSeconds = 0, nNanoseconds = 0;
    // GStreamer prints nine digits after the point, so the last number is nanoseconds as it
    // stands.
    std::sscanf(strTime.c_str(), "%u:%u:%u.%u", &nHours, &nMinutes, &nSeconds, &nNanoseconds);
    // The 60LL makes the whole sum 64-bit; in 32 bits it would overflow after about four seconds.
    // "0:00:01.040000000" gives 1040000000.
    return ((nHours * 60LL + nMinutes) * 60 + nSeconds) * 1000000000LL + nNanoseconds;
}

Segment ParseSegment(const std::string& strLine)
{
    auto field = [&](const char* szName) -> std::int64_t {
        // The space or comma in front of the name keeps it from matching the end of a longer field
        // name.
        const std::regex pattern(std::string("[ ,]") + szName + R"(=\(g?u?int64\)(\d+))");
        std::smatch match;
        if (!std::regex_search(strLine, match, pattern))
            throw std::runtime_error(std::string("a segment without ") + szName + ": " + strLine);
        const unsigned long long nValue = std::stoull(match[1]);
        // GStreamer writes an unset time as the largest unsigned 64-bit value, which does not fit
        // the signed type; anything beyond its range becomes kNoTime.
        return nValue > static_cast<unsigned long long>(kNoTime) ? kNoTime : static_cast<std::int64_t>(nValue);
    };
    // PlayedPart computes running time without dividing by a rate, so only rate 1 is accepted. The
    // leading space keeps "applied-rate" from matching, the trailing comma a rate such as 1.5.
    const bool bForwardTime = strLine.find(" rate=(double)1,") != std::string::npos
        && strLine.find("format=(GstFormat)time") != std::string::npos;
    if (!bForwardTime)
        throw std::runtime_error("a segment other than forward time at normal speed: " + strLine);
    return {field("start"), field("stop"), field("base")};
}

struct GstBuffer {
    std::size_t nBytes = 0;
    std::int64_t nPts = kNoTime;
    std::int64_t nDuration = kNoTime;
};

// The part of a buffer that lies in the segment: a whole picture, or the
// samples of a buffer of sound (nSampleRate not 0).
std::optional<RawBlock> PlayedPart(const GstBuffer& buffer, std::size_t nOffset, const Segment& segment,
                                   int nSampleRate)
{
    const bool bPicture = nSampleRate == 0;
    // A unit is the smallest part that is kept or left out: the whole picture, or one 2-byte mono
    // sample.
    const std::int64_t nUnits = bPicture ? 1 : static_cast<std::int64_t>(buffer.nBytes / 2);
    const bool bUnknownDuration = buffer.nDuration == kNoTime || buffer.nDuration == 0;
    // A picture of unknown length is treated as 1 ns long, so it is played exactly when its
    // timestamp lies in the segment; this also avoids a division by zero below.
    const double pictureNs = bUnknownDuration ? 1.0 : static_cast<double>(buffer.nDuration);
    const double unitNs = bPicture ? pictureNs : 1e9 / nSampleRate;
    // Counts the units that start before nTime. For sound at 8000 Hz a unit lasts 125000 ns, so a
    // segment starting 1 ms after the buffer's timestamp skips 8 samples, or 16 bytes.
    auto unitsBefore = [&](std::int64_t nTime) {
        const double units = std::ceil(static_cast<double>(nTime - buffer.nPts) / unitNs);
        // A time before the buffer gives 0 and one after its end gives nUnits, so the range below
        // stays inside the buffer.
        return std::clamp<std::int64_t>(static_cast<std::int64_t>(units), 0, nUnits);
    };
    const std::int64_t nFirst = unitsBefore(segment.nStart);
    const std::int64_t nLast = segment.nStop == kNoTime ? nUnits : unitsBefore(segment.nStop);
    // Nothing of the buffer lies in the segment; the caller still counts its bytes.
    if (nLast <= nFirst)
        return std::nullopt;
    const double start = std::max(static_cast<double>(buffer.nPts) + static_cast<double>(nFirst) * unitNs,
                                  static_cast<double>(segment.nStart));
    const std::size_t nUnitBytes = bPicture ? buffer.nBytes : 2;
    // Running time is the distance from the segment's start plus its base: a start of 2.0 s in a
    // segment that begins at 1.0 s with base 0.5 s plays at 1.5 s.
    return RawBlock{(start - static_cast<double>(segment.nStart) + static_cast<double>(segment.nBase)) * kNanosecond,
                    nOffset + static_cast<std::size_t>(nFirst) * nUnitBytes,
                    static_cast<std::size_t>(nLast - nFirst) * nUnitBytes};
}

// The played parts of the buffers that the identity element strProbe passed
// on, each in the segment it had received before.
ReportedBlocks ParseGstLog(const std::string& strLog, const std::string& strProbe, int nSampleRate)
{
    const std::string strSegment = "<" + strProbe + ":sink> have event type segment ";
    const std::regex bufferPattern(
        "\\(" + strProbe + R"(:sink\) \((\d+) bytes, dts: [^,]+, pts: ([0-9:.]+|none), duration: ([0-9:.]+|none))");
    Segment segment;
    ReportedBlocks reported;
    for (const std::string& strLine : TextLines(strLog)) {
        std::smatch match;
        if (strLine.find(strSegment) != std::string::npos) {
            // Holds for the buffers that follow until the next segment event, so the lines must be
            // read in log order.
            segment = ParseSegment(strLine);
        } else if (std::regex_search(strLine, match, bufferPattern)) {
            const GstBuffer buffer{std::stoul(match[1]), GstTime(match[2]), GstTime(match[3])};
            if (buffer.nPts == kNoTime)
                throw std::runtime_error("a buffer without timestamp: " + strLine);
            if (const std::optional<RawBlock> block = PlayedPart(buffer, reported.nBytes, segment, nSampleRate))
                reported.blocks.push_back(*block);
            // Added after PlayedPart has used the old sum as this buffer's offset, and added for
            // unplayed buffers too, because the filesink writes every buffer whole.
            reported.nBytes += buffer.nBytes;
        }
    }
    return reported;
}

RawPlayback PlayWithGstreamer(const fs::path& file, const StreamsToPlay& streams)
{
    const TempDir work;
    RunCommandOrThrow(GstCommand(file, streams, work.path()));
    const std::string strLog = ReadFileText(work / "gst.log");
    RawPlayback playback;
    if (!streams.strVideoCodec.empty()) {
        // A sample rate of 0 tells PlayedPart that the buffers are pictures.
        playback.video = ParseGstLog(strLog, "probe_video", 0);
        playback.videoBytes = ReadFileBytes(work / "video.yuv");
    }
    if (!streams.strAudioCodec.empty()) {
        // The buffer lines carry no sample rate, so the one ffprobe reported for the stream is
        // used.
        playback.nSampleRate = streams.nSampleRate;
        playback.audio = ParseGstLog(strLog, "probe_audio", streams.nSampleRate);
        playback.audioBytes = ReadFileBytes(work / "audio.pcm");
    }
    return playback;
}

RawPlayback Play(const fs::path& file, Player player, const StreamsToPlay& streams)
{
    RawPlayback playback = player == Player::kFfmpeg ? PlayWithFfmpeg(file, streams) : PlayWithGstreamer(file, streams);
    CheckReported(playback.video, playback.videoBytes, "pictures");
    CheckReported(playback.audio, playback.audioBytes, "sound");
    return playback;
}

std::string Md5Hex(const std::uint8_t* pData, std::size_t nSize)
{
    std::uint8_t digest[16];
    av_md5_sum(digest, pData, nSize);
    static const char s_szHex[] = "0123456789abcdef";
    std::string strHex;
    for (std::uint8_t nByte : digest) {
        strHex += s_szHex[nByte >> 4];
        strHex += s_szHex[nByte & 0x0F];
    }
    return strHex;
}

std::vector<PlayedFrame> FramesOf(const RawPlayback& playback)
{
    std::vector<PlayedFrame> frames;
    for (const RawBlock& block : playback.video.blocks) {
        const std::uint8_t* pPicture = playback.videoBytes.data() + block.nOffset;
        // The luma plane comes first and is two thirds of the picture when both dimensions are
        // even: 76800 of 115200 bytes at 320x240.
        const std::size_t nLuma = block.nBytes * 2 / 3;
        const double lumaSum = std::accumulate(pPicture, pPicture + nLuma, 0.0);
        const double lumaMean = nLuma == 0 ? 0.0 : lumaSum / static_cast<double>(nLuma);
        frames.push_back({block.time, Md5Hex(pPicture, block.nBytes), lumaMean});
    }
    return frames;
}

std::vector<double> BeepOnsets(const RawPlayback& playback)
{
    std::vector<double> onsets;
    // Kept across blocks, so a beep that runs over a block boundary is not counted twice.
    std::optional<double> lastLoud;
    for (const RawBlock& block : playback.audio.blocks) {
        for (std::size_t i = 0; i < block.nBytes / 2; ++i) {
            const std::uint8_t* pSample = playback.audioBytes.data() + block.nOffset + 2 * i;
            // Little-endian: the bytes 0x00 0xF0 make 0xF000, which is -4096 and just loud enough.
            const auto nSample = static_cast<std::int16_t>(pSample[0] | (pSample[1] << 8));
            if (std::abs(nSample) < kLoudSample)
                continue;
            const double time = block.time + static_cast<double>(i) / playback.nSampleRate;
            // Quiet is measured on the timeline and not in samples, so a gap between two blocks
            // counts as quiet too.
            if (!lastLoud || time - *lastLoud >= kQuietBeforeBeep)
                onsets.push_back(time);
            // Updated at every loud sample and not only at onsets; otherwise a beep longer than
            // 100 ms would be reported again.
            lastLoud = time;
        }
    }
    return onsets;
}

} // namespace

std::string PlayerName(Player player) { return player == Player::kFfmpeg ? "ffmpeg" : "GStreamer"; }

std::vector<PlayedFrame> PlayedVideoFrames(const fs::path& file, Player player)
{
    StreamsToPlay streams = StreamsOf(file);
    // Leaves the sound undecoded, so an audio codec that GstDecoder does not know cannot fail a
    // check of pictures.
    streams.strAudioCodec.clear();
    return FramesOf(Play(file, player, streams));
}

FlashesAndBeeps PlayedFlashesAndBeeps(const fs::path& file, Player player)
{
    const RawPlayback playback = Play(file, player, StreamsOf(file));
    FlashesAndBeeps played;
    for (const PlayedFrame& frame : FramesOf(playback)) {
        if (frame.lumaMean > kFlashLuma)
            played.flashes.push_back(frame.time);
    }
    played.beeps = BeepOnsets(playback);
    // Blocks can be missing although the file has an audio stream, when all of its buffers lie
    // outside their segments.
    if (!playback.audio.blocks.empty())
        played.firstSoundTime = playback.audio.blocks.front().time;
    return played;
}

std::vector<double> PictureSoundOffsetsMs(const FlashesAndBeeps& played)
{
    std::vector<double> offsets;
    // Without flashes min_element would return the end iterator, which must not be dereferenced.
    if (played.flashes.empty())
        return offsets;
    for (double beep : played.beeps) {
        auto distance = [&](double flash) { return std::abs(beep - flash); };
        // Of two flashes equally far away the earlier one wins. A beep at 1.2 s with flashes at 1
        // and 2 s pairs with 1 and gives +200 ms.
        const double nearest = *std::min_element(played.flashes.begin(), played.flashes.end(),
                                                 [&](double a, double b) { return distance(a) < distance(b); });
        offsets.push_back((beep - nearest) * 1000.0);
    }
    return offsets;
}

std::vector<double> PictureSoundOffsetsMs(const fs::path& file, Player player)
{
    return PictureSoundOffsetsMs(PlayedFlashesAndBeeps(file, player));
}

} // namespace corvex_test
