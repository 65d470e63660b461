// The engine's MP4 files in readers that share no code with it: recordings
// of awkward streams converted end to end, then read by ffprobe, decoded
// and seeked by ffmpeg and GStreamer, their sample tables read box by box
// and by mp4box.js, and played and seeked in headless Chromium.
#include "convert/conversion_engine.h"

#include "convert/support/log.h"
#include "convert/video/annexb.h"
#include "tests/support/gst_seek_probe.h"
#include "tests/support/media_probe.h"
#include "tests/support/mp4_boxes.h"
#include "tests/support/playback_probe.h"
#include "tests/support/test_support.h"
#include "tools/recording_builder.h"
#include "tests/support/quiet_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>

namespace fs = std::filesystem;
using namespace corvex_test;

namespace {

constexpr int kSampleRate = 8000;
constexpr std::size_t kSamplesPerFrame = kSampleRate / 25;

class CNoEvents : public IConversionEvents {
    void OnPhase(ConversionPhase) override {}
    void OnProgress(const ConversionProgress&) override {}
};

// What goes into the video before NAL units, as damaged or odd devices write
// it: nothing, an empty NAL unit in front of each SPS or of every NAL unit,
// in front of every NAL unit an empty one and a run of zero bytes, or a run
// of empty ones with zero bytes between them.
enum class Insertion { kNone, kEmptyUnitBeforeSps, kEmptyUnitBeforeEvery, kEmptyUnitAndZeros, kEmptyUnitRuns };

struct ConformanceCase {
    const char* szName;
    const char* szClip;
    VideoCodec codec;
    Insertion insertion = Insertion::kNone;
    // Further info headers along the video (the sound then spread evenly
    // along it instead of woven by time).
    bool bRepeatedInfoHeaders = false;
    std::size_t nSoundStartFrame = 0;
    std::size_t nSoundEndFrame = 0; // 0: with the last frame
};

// Named in test lists by its name alone.
void PrintTo(const ConformanceCase& param, std::ostream* pStream) { *pStream << param.szName; }

const ConformanceCase kCases[] = {
    {"H264BFramesOpenGop", "clip-h264-25-bf.h264", VideoCodec::kH264},
    {"H264BFramesClosedGops", "clip-h264-25-bf-closed.h264", VideoCodec::kH264},
    {"H265BFrames", "clip-h265-25-bf.h265", VideoCodec::kH265},
    {"H264EmptyUnitBeforeSps", "clip-h264-25.h264", VideoCodec::kH264, Insertion::kEmptyUnitBeforeSps},
    {"H264EmptyUnitsAndZeroRuns", "clip-h264-25-bf.h264", VideoCodec::kH264, Insertion::kEmptyUnitAndZeros},
    {"H264EmptyUnitBeforeEveryUnit", "clip-h264-25-bf.h264", VideoCodec::kH264, Insertion::kEmptyUnitBeforeEvery},
    {"H264RunsOfEmptyUnits", "clip-h264-25-bf.h264", VideoCodec::kH264, Insertion::kEmptyUnitRuns},
    {"H265RunsOfEmptyUnits", "clip-h265-25-bf.h265", VideoCodec::kH265, Insertion::kEmptyUnitRuns},
    {"H264RepeatedInfoHeaders", "clip-h264-25-bf.h264", VideoCodec::kH264, Insertion::kNone, true},
    {"H265RepeatedInfoHeaders", "clip-h265-25-bf.h265", VideoCodec::kH265, Insertion::kNone, true},
    {"H264SoundStopsEarly", "clip-h264-25-bf.h264", VideoCodec::kH264, Insertion::kNone, false, 0, 30},
    {"H264SoundStartsLate", "clip-h264-25-bf.h264", VideoCodec::kH264, Insertion::kNone, false, 30},
    {"H265SoundStartsLateStopsEarly", "clip-h265-25-bf.h265", VideoCodec::kH265, Insertion::kNone, false, 20, 60},
};

std::uint8_t NalType(VideoCodec codec, std::uint8_t nHeader)
{
    return static_cast<std::uint8_t>(codec == VideoCodec::kH265 ? (nHeader >> 1) & 0x3F : nHeader & 0x1F);
}

Bytes WithInsertions(const Bytes& video, VideoCodec codec, Insertion insertion)
{
    if (insertion == Insertion::kNone)
        return video;
    const Bytes single = {0x00, 0x00, 0x01};
    const Bytes zeros = {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const Bytes run = {0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
    const Bytes& inserted = insertion == Insertion::kEmptyUnitBeforeSps || insertion == Insertion::kEmptyUnitBeforeEvery ? single
        : insertion == Insertion::kEmptyUnitAndZeros                   ? zeros
                                                                        : run;
    const std::uint8_t nSps = codec == VideoCodec::kH265 ? 33 : 7;
    std::vector<std::size_t> boundaries = FindNalBoundaries(video);
    boundaries.push_back(video.size());
    Bytes out;
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        const unsigned char* pUnit = video.data() + boundaries[i];
        const unsigned char* pNal = FindStartCode(pUnit, video.data() + boundaries[i + 1]);
        const bool bSps = pNal + 3 < video.data() + boundaries[i + 1] && NalType(codec, pNal[3]) == nSps;
        if (insertion != Insertion::kEmptyUnitBeforeSps || bSps)
            out.insert(out.end(), inserted.begin(), inserted.end());
        out.insert(out.end(), pUnit, video.data() + boundaries[i + 1]);
    }
    return out;
}

// What the clip's access units are, in decode order: the random access
// points a sync sample must mark, and (H.264) the recovery points of open
// GOPs that belong in the roll group.
struct AccessUnitKinds {
    std::vector<std::uint32_t> sync; // sample numbers, from 1
    std::vector<std::uint32_t> recovery;
};

bool HasRecoveryPointSei(const unsigned char* pNal, std::size_t nBytes)
{
    std::size_t n = 1;
    while (n < nBytes && pNal[n] != 0x80) {
        std::size_t nType = 0, nSize = 0;
        while (n < nBytes && pNal[n] == 0xFF)
            nType += pNal[n++];
        if (n < nBytes)
            nType += pNal[n++];
        while (n < nBytes && pNal[n] == 0xFF)
            nSize += pNal[n++];
        if (n < nBytes)
            nSize += pNal[n++];
        if (nType == 6)
            return true;
        n += nSize;
    }
    return false;
}

AccessUnitKinds KindsOf(const Bytes& clip, VideoCodec codec)
{
    std::vector<std::size_t> units = FindAccessUnits(clip, codec);
    units.push_back(clip.size());
    AccessUnitKinds kinds;
    for (std::size_t i = 0; i + 1 < units.size(); ++i) {
        bool bRandomAccess = false, bRecovery = false;
        ForEachNal(clip.data() + units[i], units[i + 1] - units[i], [&](const unsigned char* pNal, std::size_t nNal) {
            const std::uint8_t nType = NalType(codec, pNal[0]);
            if (codec == VideoCodec::kH265)
                bRandomAccess |= nType >= 16 && nType <= 21;
            else
                bRandomAccess |= nType == 5;
            bRecovery |= codec == VideoCodec::kH264 && nType == 6 && HasRecoveryPointSei(pNal, nNal);
            return true;
        });
        const auto nSample = static_cast<std::uint32_t>(i + 1);
        if (bRandomAccess)
            kinds.sync.push_back(nSample);
        else if (bRecovery)
            kinds.recovery.push_back(nSample);
    }
    return kinds;
}

std::uint64_t ReadBe(const Bytes& bytes, std::size_t n, int nBytes)
{
    std::uint64_t nValue = 0;
    for (int i = 0; i < nBytes; ++i)
        nValue = (nValue << 8) | bytes.at(n + static_cast<std::size_t>(i));
    return nValue;
}

std::vector<std::uint32_t> SyncSamplesOf(const CMp4Boxes& boxes)
{
    const Bytes stss = boxes.Payload("moov/trak/mdia/minf/stbl/stss", 0);
    std::vector<std::uint32_t> samples;
    for (std::uint32_t i = 0; i < ReadBe32(stss, 4); ++i)
        samples.push_back(ReadBe32(stss, 8 + 4 * i));
    return samples;
}

// Where each sample of the video track lies in the file, from its sample
// table (stsz, stsc, stco or co64).
std::vector<std::pair<std::uint64_t, std::uint32_t>> VideoSamplesOf(const CMp4Boxes& boxes)
{
    const Bytes stsz = boxes.Payload("moov/trak/mdia/minf/stbl/stsz", 0);
    const Bytes stsc = boxes.Payload("moov/trak/mdia/minf/stbl/stsc", 0);
    std::vector<std::uint64_t> chunks;
    try {
        const Bytes stco = boxes.Payload("moov/trak/mdia/minf/stbl/stco", 0);
        for (std::uint32_t i = 0; i < ReadBe32(stco, 4); ++i)
            chunks.push_back(ReadBe32(stco, 8 + 4 * i));
    } catch (const std::runtime_error&) {
        const Bytes co64 = boxes.Payload("moov/trak/mdia/minf/stbl/co64", 0);
        for (std::uint32_t i = 0; i < ReadBe32(co64, 4); ++i)
            chunks.push_back(ReadBe(co64, 8 + 8 * i, 8));
    }
    std::vector<std::pair<std::uint64_t, std::uint32_t>> samples;
    const std::uint32_t nSamples = ReadBe32(stsz, 8);
    const std::uint32_t nRuns = ReadBe32(stsc, 4);
    for (std::uint32_t nRun = 0, nSample = 0; nRun < nRuns; ++nRun) {
        const std::uint32_t nFirst = ReadBe32(stsc, 8 + 12 * nRun) - 1;
        const std::uint32_t nEnd = nRun + 1 < nRuns ? ReadBe32(stsc, 8 + 12 * (nRun + 1)) - 1
                                                    : static_cast<std::uint32_t>(chunks.size());
        for (std::uint32_t nChunk = nFirst; nChunk < nEnd; ++nChunk) {
            std::uint64_t nOffset = chunks.at(nChunk);
            for (std::uint32_t j = 0; j < ReadBe32(stsc, 12 + 12 * nRun) && nSample < nSamples; ++j, ++nSample) {
                const std::uint32_t nSize = ReadBe32(stsz, 4) != 0 ? ReadBe32(stsz, 4) : ReadBe32(stsz, 12 + 4 * nSample);
                samples.emplace_back(nOffset, nSize);
                nOffset += nSize;
            }
        }
    }
    return samples;
}

// What is wrong with the NAL units of the samples (each behind a 4-byte
// length, none empty, the forbidden bit clear, a type the codec defines:
// H.264 1 to 23, H.265 0 to 47): one line each; empty when nothing is.
std::string BadNalUnits(const Bytes& file, const CMp4Boxes& boxes, VideoCodec codec)
{
    std::string strBad;
    const std::size_t nHeader = codec == VideoCodec::kH265 ? 2 : 1;
    std::size_t nSample = 1;
    for (const auto& [nOffset, nSize] : VideoSamplesOf(boxes)) {
        const auto Note = [&](const std::string& strWhat) { strBad += "sample " + std::to_string(nSample) + ": " + strWhat + "\n"; };
        std::uint64_t n = nOffset;
        const std::uint64_t nEnd = nOffset + nSize;
        while (n < nEnd) {
            const std::uint64_t nLength = n + 4 <= nEnd ? ReadBe(file, n, 4) : 0;
            if (nLength < nHeader || n + 4 + nLength > nEnd) {
                Note("a NAL unit of " + std::to_string(nLength) + " bytes");
                break;
            }
            const std::uint8_t nByte = file.at(n + 4);
            const std::uint8_t nType = NalType(codec, nByte);
            if ((nByte & 0x80) != 0 || (codec == VideoCodec::kH264 ? nType == 0 || nType > 23 : nType > 47))
                Note("a NAL unit with header byte " + std::to_string(nByte));
            n += 4 + nLength;
        }
        ++nSample;
    }
    return strBad;
}

struct RollGroup {
    std::vector<std::uint32_t> samples;
    std::vector<int> distances; // of its descriptions
};

// The video track's 'roll' group; empty without one.
RollGroup RollGroupOf(const CMp4Boxes& boxes)
{
    RollGroup group;
    Bytes sbgp, sgpd;
    try {
        sbgp = boxes.Payload("moov/trak/mdia/minf/stbl/sbgp", 0);
        sgpd = boxes.Payload("moov/trak/mdia/minf/stbl/sgpd", 0);
    } catch (const std::runtime_error&) {
        return group;
    }
    EXPECT_EQ(std::string(sbgp.begin() + 4, sbgp.begin() + 8), "roll");
    EXPECT_EQ(std::string(sgpd.begin() + 4, sgpd.begin() + 8), "roll");
    std::size_t n = sbgp[0] == 1 ? 12 : 8;
    const std::uint32_t nRuns = ReadBe32(sbgp, n);
    std::uint32_t nSample = 1;
    for (std::uint32_t i = 0; i < nRuns; ++i) {
        const std::uint32_t nCount = ReadBe32(sbgp, n + 4 + 8 * i);
        for (std::uint32_t j = 0; j < nCount; ++j, ++nSample)
            if (ReadBe32(sbgp, n + 8 + 8 * i) != 0)
                group.samples.push_back(nSample);
    }
    n = sgpd[0] >= 1 ? 12 : 8;
    const std::uint32_t nEntries = ReadBe32(sgpd, n);
    for (std::uint32_t i = 0; i < nEntries; ++i)
        group.distances.push_back(static_cast<std::int16_t>(ReadBe(sgpd, n + 4 + 2 * i, 2)));
    return group;
}

struct SoundEdit {
    double startSeconds = 0; // the empty edit in front
    double seconds = 0;      // of the edits that show media
};

SoundEdit SoundEditOf(const CMp4Boxes& boxes)
{
    const double timescale = ReadBe32(boxes.Payload("moov/mvhd"), 12);
    const Bytes elst = boxes.Payload("moov/trak/edts/elst", 1);
    const int nWidth = elst[0] == 1 ? 8 : 4;
    SoundEdit edit;
    std::size_t n = 8;
    for (std::uint32_t i = 0; i < ReadBe32(elst, 4); ++i, n += 2 * nWidth + 4) {
        const auto nDuration = static_cast<double>(ReadBe(elst, n, nWidth));
        const bool bEmpty = ReadBe(elst, n + nWidth, nWidth) == (nWidth == 8 ? ~0ULL : 0xFFFFFFFFULL);
        (bEmpty ? edit.startSeconds : edit.seconds) += nDuration / timescale;
    }
    return edit;
}

bool CommandAvailable(const std::string& strCheck) { return RunCommand(strCheck + " >/dev/null 2>&1").nExitCode == 0; }

class Mp4ConformanceTest : public ::testing::TestWithParam<ConformanceCase> {
protected:
    void SetUp() override
    {
        const ConformanceCase& param = GetParam();
        const Bytes clip = ReadFileBytes(MediaDir() / param.szClip);
        m_expectedFrames = VideoFrameMd5s(MediaDir() / param.szClip);
        m_kinds = KindsOf(clip, param.codec);
        const Bytes video = WithInsertions(clip, param.codec, param.insertion);
        const std::size_t nEnd = param.nSoundEndFrame == 0 ? m_expectedFrames.size() : param.nSoundEndFrame;
        const Bytes tone = ReadFileBytes(MediaDir() / "tone-8s.alaw");
        const Bytes alaw(tone.begin(), tone.begin() + static_cast<std::ptrdiff_t>(nEnd * kSamplesPerFrame));
        Bytes recording;
        if (param.bRepeatedInfoHeaders) {
            recording = BuildRecording(video, alaw, {.furtherFrameRateBytes = {25, 25, 25, 25}});
            m_nSoundSamples = alaw.size();
        } else {
            const BuiltRecording built = BuildTimedRecording(
                video, alaw, {.codec = param.codec, .nAudioStartFrame = param.nSoundStartFrame});
            recording = built.recording;
            m_nSoundSamples = built.expectedAlaw.size();
            m_nSoundStart = param.nSoundStartFrame * kSamplesPerFrame;
        }
        const fs::path path = m_dir / (std::string(param.szName) + (param.codec == VideoCodec::kH265 ? ".h265" : ".h264"));
        WriteFileBytes(path, recording);
        fs::create_directory(m_dir / "out");
        ConversionRequest request;
        request.strRecordingPath = path.string();
        request.strOutputFolder = (m_dir / "out").string();
        request.strOutputStem = param.szName;
        CNoEvents events;
        const ConversionResult result = ConvertRecording(request, events, {});
        ASSERT_TRUE(result.Ok()) << result.failure.strReason;
        m_mp4 = result.strOutputPath;
        m_nFramesCounted = result.nVideoFrames;
    }

    std::size_t MiddleFrame() const { return m_expectedFrames.size() / 2; }
    double MiddleSeconds() const { return static_cast<double>(MiddleFrame()) / 25; }
    std::string VideoDecoder() const { return GetParam().codec == VideoCodec::kH265 ? "avdec_h265" : "avdec_h264"; }
    std::vector<std::string> FramesFromMiddle() const
    {
        return {m_expectedFrames.begin() + static_cast<std::ptrdiff_t>(MiddleFrame()), m_expectedFrames.end()};
    }

    TempDir m_dir;
    fs::path m_mp4;
    std::vector<std::string> m_expectedFrames;
    AccessUnitKinds m_kinds;
    std::size_t m_nSoundSamples = 0;
    std::size_t m_nSoundStart = 0; // in samples; 0 too for the sound spread along the video
    std::int64_t m_nFramesCounted = 0;
};

TEST_P(Mp4ConformanceTest, FfprobeWarnsOfNothingAndEveryFrameDecodes)
{
    const CommandResult probe = RunCommand("ffprobe -v warning -show_packets -show_streams -of json " + ShellQuote(m_mp4.string()));
    EXPECT_EQ(probe.nExitCode, 0);
    EXPECT_EQ(probe.strStderr, "");
    EXPECT_EQ(DecodeErrors(m_mp4), "");
    EXPECT_EQ(VideoFrameMd5s(m_mp4), m_expectedFrames);
    EXPECT_EQ(m_nFramesCounted, static_cast<std::int64_t>(m_expectedFrames.size())) << "the frames counted decode";
}

TEST_P(Mp4ConformanceTest, GstreamerShowsEveryFrame)
{
    if (!CommandAvailable("command -v gst-launch-1.0"))
        GTEST_SKIP() << "gst-launch-1.0 is not installed";
    std::vector<std::string> shown;
    for (const PlayedFrame& frame : PlayedVideoFrames(m_mp4, Player::kGstreamer))
        shown.push_back(frame.strMd5);
    EXPECT_EQ(shown, m_expectedFrames);
}

// The samples hold the codec's NAL units only: no empty ones, none of the
// info headers or zero bytes that the recording holds between them.
TEST_P(Mp4ConformanceTest, SamplesHoldOnlyTheCodecsNalUnits)
{
    const Bytes file = ReadFileBytes(m_mp4);
    const CMp4Boxes boxes(file);
    EXPECT_EQ(VideoSamplesOf(boxes).size(), m_expectedFrames.size());
    EXPECT_EQ(BadNalUnits(file, boxes, GetParam().codec), "");
}

// Only IDR (H.264) or IRAP (H.265) pictures are sync samples; the open
// GOPs' I pictures of H.264 are in the roll group, with a distance forward.
TEST_P(Mp4ConformanceTest, SyncSamplesAreRandomAccessPointsAndRecoveryPointsRoll)
{
    const CMp4Boxes boxes(ReadFileBytes(m_mp4));
    EXPECT_EQ(SyncSamplesOf(boxes), m_kinds.sync);
    const RollGroup roll = RollGroupOf(boxes);
    EXPECT_EQ(roll.samples, m_kinds.recovery);
    for (int nDistance : roll.distances)
        EXPECT_GT(nDistance, 0);
    if (std::string(GetParam().szClip) == "clip-h264-25-bf.h264") {
        EXPECT_FALSE(m_kinds.recovery.empty()) << "the open-GOP clip has recovery points";
    }
}

// The sound track lasts as long as the recorded sound, from where it starts.
TEST_P(Mp4ConformanceTest, SoundTrackLastsAsTheRecordedSound)
{
    const SoundEdit edit = SoundEditOf(CMp4Boxes(ReadFileBytes(m_mp4)));
    EXPECT_DOUBLE_EQ(edit.seconds, static_cast<double>(m_nSoundSamples) / kSampleRate);
    if (!GetParam().bRepeatedInfoHeaders) {
        EXPECT_DOUBLE_EQ(edit.startSeconds, static_cast<double>(m_nSoundStart) / kSampleRate);
    }
    // ffmpeg ends the sound with the last packet the edit reaches, whole.
    const long nDecoded = DecodedAudioSamples(m_mp4);
    EXPECT_GE(nDecoded, static_cast<long>(m_nSoundSamples));
    EXPECT_LT(nDecoded, static_cast<long>(m_nSoundSamples) + 1024);
}

// ffmpeg seeks as its -ss does (from the sync sample before, the frames
// before the time decoded and left out): the frames from the middle on.
TEST_P(Mp4ConformanceTest, FfmpegSeeksToTheMiddle)
{
    const CommandResult result = RunCommand("ffmpeg -nostdin -v error -ss " + std::to_string(MiddleSeconds()) + " -i "
                                            + ShellQuote(m_mp4.string()) + " -map 0:v:0 -f framemd5 -");
    EXPECT_EQ(result.nExitCode, 0);
    EXPECT_EQ(result.strStderr, "");
    std::vector<std::string> md5s;
    for (const std::string& strLine : TextLines(result.strStdout))
        if (!strLine.empty() && strLine[0] != '#')
            md5s.push_back(std::regex_replace(strLine.substr(strLine.rfind(',') + 1), std::regex("^ +"), ""));
    EXPECT_EQ(md5s, FramesFromMiddle());
}

TEST_P(Mp4ConformanceTest, GstreamerSeeksToTheMiddle)
{
    const std::optional<SeekPlayback> played = PlayWithGstreamerFrom(m_mp4, VideoDecoder(), MiddleSeconds());
    if (!played)
        GTEST_SKIP() << "GStreamer's libraries are not installed";
    EXPECT_EQ(played->strMessages, "");
    EXPECT_EQ(played->frameMd5s, FramesFromMiddle());
}

// mp4box.js, a reader that shares no code with FFmpeg or GStreamer: every
// sample of both tracks, the same sync samples and roll group (mp4box.js
// keeps a sample's groups under string keys of an array). Skipped
// unless node can load the module ("npm install mp4box" into a folder on
// NODE_PATH).
TEST_P(Mp4ConformanceTest, Mp4boxJsReadsTheSameTables)
{
    if (!CommandAvailable("node -e \"require('mp4box')\""))
        GTEST_SKIP() << "node with the mp4box module is not available";
    const fs::path script = m_dir / "read.js";
    WriteFileText(script, R"(const MP4Box = require('mp4box');
const data = require('fs').readFileSync(process.argv[2]);
const buffer = data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength);
buffer.fileStart = 0;
const file = MP4Box.createFile();
file.onError = (e) => { console.log('error ' + e); process.exit(1); };
file.onReady = (info) => {
  for (const track of info.tracks) {
    const samples = file.getTrackSamplesInfo(track.id);
    const numbers = (keep) => samples.map((s, i) => keep(s) ? i + 1 : 0).filter((n) => n > 0).join(' ');
    console.log(track.codec.split('.')[0] + ' ' + track.nb_samples + ' ' + samples.length);
    if (track.type !== 'video') continue;
    console.log(('sync ' + numbers((s) => s.is_sync)).trim());
    console.log(('roll ' + numbers((s) => Object.values(s.sample_groups || {}).some((g) => g.grouping_type === 'roll' && g.description))).trim());
  }
};
file.appendBuffer(buffer);
file.flush();
)");
    const CommandResult result = RunCommand("node " + ShellQuote(script.string()) + " " + ShellQuote(m_mp4.string()));
    ASSERT_EQ(result.nExitCode, 0) << result.strStdout << result.strStderr;
    const auto Join = [](const std::string& strLabel, const std::vector<std::uint32_t>& samples) {
        std::string strLine = strLabel;
        for (std::uint32_t nSample : samples)
            strLine += " " + std::to_string(nSample);
        return strLine;
    };
    const std::vector<std::string> lines = TextLines(result.strStdout);
    ASSERT_EQ(lines.size(), 4u) << result.strStdout;
    const std::string strFrames = std::to_string(m_expectedFrames.size());
    EXPECT_EQ(lines[0], (GetParam().codec == VideoCodec::kH265 ? "hvc1 " : "avc1 ") + strFrames + " " + strFrames);
    EXPECT_EQ(lines[1], Join("sync", m_kinds.sync));
    EXPECT_EQ(lines[2], Join("roll", m_kinds.recovery));
    EXPECT_EQ(lines[3].substr(0, 5), "mp4a ");
}

INSTANTIATE_TEST_SUITE_P(Streams, Mp4ConformanceTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.szName); });

// ---- Chromium ----------------------------------------------------------------

// Plays the file in headless Chromium, seeks to the middle once the first
// frame is shown, and waits for a frame after the seek and for the end:
// "ok: ...", "unsupported: " where Chromium cannot play the codec, or what
// went wrong with the MediaError Chromium gives. The page
// tells it on the console and closes its window, which ends the browser.
// Chromium keeps its profile, cache and crash reports in the work folder.
const char kSeekPage[] = R"(<!DOCTYPE html><html><body><video id="v" muted playsinline></video><script>
const v = document.getElementById('v');
let target = 0, frameAfterSeek = null, finished = false;
function finish(strOutcome) {
  if (finished) return;
  finished = true;
  console.log('OUTCOME ' + strOutcome);
  window.close();
}
v.addEventListener('error', () => finish('error ' + v.error.code + ' ' + v.error.message));
v.addEventListener('ended', () => finish(frameAfterSeek === null ? 'no frame shown after the seek'
    : 'ok: seeked to ' + target.toFixed(3) + ', a frame of ' + frameAfterSeek.toFixed(3) + ' shown'));
v.addEventListener('loadedmetadata', () => {
  v.requestVideoFrameCallback(() => {
    target = v.duration / 2;
    v.addEventListener('seeked', () => v.requestVideoFrameCallback((now, frame) => { frameAfterSeek = frame.mediaTime; }),
                       {once: true});
    v.currentTime = target;
  });
  v.play().catch((e) => finish('play refused: ' + e));
});
setTimeout(() => finish('stalled at ' + v.currentTime.toFixed(3) + ', ready state ' + v.readyState), 30000);
const [file, codec] = location.hash.substring(1).split('|');
if (v.canPlayType('video/mp4; codecs="' + codec + '"') === '')
  finish('unsupported: ' + codec);
else
  v.src = file;
</script></body></html>
)";

std::string ChromiumProgram()
{
    for (const char* szName : {"chromium", "chromium-browser"})
        if (CommandAvailable(std::string("command -v ") + szName))
            return szName;
    return "";
}

std::string PlayAndSeekInChromium(const std::string& strChromium, const fs::path& mp4, const std::string& strCodec,
                                  const fs::path& work)
{
    fs::copy_file(mp4, work / "file.mp4");
    WriteFileText(work / "seek.html", kSeekPage);
    const CommandResult result = RunCommand(
        "XDG_CONFIG_HOME=" + ShellQuote((work / "config").string()) + " XDG_CACHE_HOME=" + ShellQuote((work / "cache").string())
        + " timeout 120 " + strChromium + " --headless=new --no-sandbox --disable-gpu --no-first-run"
        " --autoplay-policy=no-user-gesture-required --enable-logging=stderr --v=0 --user-data-dir="
        + ShellQuote((work / "profile").string()) + " " + ShellQuote("file://" + (work / "seek.html").string() + "#file.mp4|" + strCodec));
    std::smatch match;
    static const std::regex outcome("\"OUTCOME (.*)\", source:");
    if (!std::regex_search(result.strStderr, match, outcome))
        return "no outcome (exit " + std::to_string(result.nExitCode) + ")";
    return match[1];
}

// Chromium seeks into the middle of the files the engine writes: H.264 with
// B-frames in open GOPs (whose I pictures must not be sync samples: Chromium
// starts decoding at one and fails) and in closed GOPs, H.265 where this
// Chromium plays it. Skipped when Chromium is not installed.
TEST(Mp4ChromiumTest, PlaysAndSeeksToTheMiddle)
{
    const std::string strChromium = ChromiumProgram();
    if (strChromium.empty())
        GTEST_SKIP() << "chromium is not installed";
    const struct {
        const char* szClip;
        VideoCodec codec;
        const char* szCodecs; // as a page asks whether the browser plays it
    } clips[] = {{"clip-h264-25-bf.h264", VideoCodec::kH264, "avc1.64000c"},
                 {"clip-h264-25-bf-closed.h264", VideoCodec::kH264, "avc1.64000c"},
                 {"clip-h265-25-bf.h265", VideoCodec::kH265, "hvc1.1.6.L60.90"}};
    for (const auto& clip : clips) {
        const char* szClip = clip.szClip;
        SCOPED_TRACE(szClip);
        const TempDir work;
        const Bytes video = ReadFileBytes(MediaDir() / szClip);
        const Bytes tone = ReadFileBytes(MediaDir() / "tone-8s.alaw");
        const std::size_t nSamples = VideoFrameMd5s(MediaDir() / szClip).size() * kSamplesPerFrame; // as long as the picture
        const Bytes alaw(tone.begin(), tone.begin() + static_cast<std::ptrdiff_t>(nSamples));
        WriteFileBytes(work / "cam.h264", BuildTimedRecording(video, alaw, {.codec = clip.codec}).recording);
        fs::create_directory(work / "out");
        ConversionRequest request;
        request.strRecordingPath = (work / "cam.h264").string();
        request.strOutputFolder = (work / "out").string();
        CNoEvents events;
        const ConversionResult result = ConvertRecording(request, events, {});
        ASSERT_TRUE(result.Ok()) << result.failure.strReason;
        const std::string strOutcome = PlayAndSeekInChromium(strChromium, result.strOutputPath, clip.szCodecs, work.path());
        if (clip.codec == VideoCodec::kH265 && strOutcome.starts_with("unsupported"))
            continue;
        EXPECT_EQ(strOutcome.substr(0, 3), "ok:") << strOutcome;
    }
}

} // namespace
