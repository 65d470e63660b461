// What convert puts into the MP4 file's video samples and marks as their
// sync samples, as decoders and players take them.
#include "tests/support/conversion_folders.h"
#include "tests/support/media_probe.h"
#include "tests/support/mp4_boxes.h"
#include "tests/support/playback_probe.h"
#include "tests/support/test_support.h"
#include "tools/recording_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace corvex_test;

namespace {

constexpr const char* kVideoStbl = "moov/trak/mdia/minf/stbl/";

class Mp4SamplesTest : public ConversionFoldersTest {
protected:
    // Converts m_rec/strName; returns the MP4 file.
    fs::path Convert(const fs::path& recording) const
    {
        RunCommandOrThrow(Cli() + " convert -q --overwrite -o " + ShellQuote(m_out.string()) + " "
                          + ShellQuote(recording.string()));
        return m_out / recording.filename().replace_extension(".mp4");
    }

    static std::string Cli() { return ShellQuote((BinaryDir() / "cli" / "corvex-cli").string()); }
};

// The start code of every SPS (H.264) or VPS (H.265), with a zero byte in
// front of it, replaced by the bytes given and a four-byte start code.
Bytes BeforeEachParameterSet(const Bytes& video, bool bHevc, const std::string& strInsert)
{
    const auto bFirstSet = [&](std::size_t n) {
        return bHevc ? video[n] == 0x40 && video[n + 1] == 0x01 : video[n] == 0x67;
    };
    Bytes out;
    for (std::size_t n = 0; n < video.size(); ++n) {
        if (n + 4 < video.size() && video[n] == 0 && video[n + 1] == 0 && video[n + 2] == 1 && bFirstSet(n + 3)) {
            if (!out.empty() && out.back() == 0)
                out.pop_back();
            out.insert(out.end(), strInsert.begin(), strInsert.end());
            out.insert(out.end(), {0, 0, 0, 1});
            n += 2;
            continue;
        }
        out.push_back(video[n]);
    }
    return out;
}

// The sample numbers (from 1) of the stss box; every sample when there is none.
std::vector<std::uint32_t> SyncSamples(const fs::path& mp4)
{
    const CMp4Boxes boxes(ReadFileBytes(mp4));
    const Bytes stss = boxes.Payload(std::string(kVideoStbl) + "stss");
    std::vector<std::uint32_t> samples;
    for (std::uint32_t n = 0; n < ReadBe32(stss, 4); ++n)
        samples.push_back(ReadBe32(stss, 8 + 4 * n));
    return samples;
}

// The access units (from 1, in decode order) whose first slice is of a type
// that lets decoding start there.
std::vector<std::uint32_t> RandomAccessPoints(const Bytes& video, VideoCodec codec)
{
    const std::vector<std::size_t> units = FindAccessUnits(video, codec);
    std::vector<std::uint32_t> points;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::size_t nEnd = i + 1 < units.size() ? units[i + 1] : video.size();
        for (std::size_t n = units[i]; n + 3 < nEnd; ++n) {
            if (video[n] != 0 || video[n + 1] != 0 || video[n + 2] != 1)
                continue;
            const int nType = codec == VideoCodec::kH264 ? (video[n + 3] & 0x1F) : ((video[n + 3] >> 1) & 0x3F);
            const bool bSlice = codec == VideoCodec::kH264 ? (nType >= 1 && nType <= 5) : nType < 32;
            if (!bSlice)
                continue;
            const bool bPoint = codec == VideoCodec::kH264 ? nType == 5 : (nType >= 16 && nType <= 23);
            if (bPoint)
                points.push_back(static_cast<std::uint32_t>(i + 1));
            break;
        }
    }
    return points;
}

// What ffmpeg says while decoding the file's video from a point on, warnings
// ("Invalid NAL unit 0, skipping") included.
std::string DecodeWarnings(const fs::path& mp4, const std::string& strSeek = "")
{
    return RunCommand("ffmpeg -nostdin -v warning " + strSeek + " -i " + ShellQuote(mp4.string())
                      + " -map 0:v -f null -")
        .strStderr;
}

// Recordings whose video holds what is not the codec's: every frame of the
// clip decodes from the MP4 file, as it is, in ffmpeg and in GStreamer,
// without a warning, and verify proves the conversion.
TEST_F(Mp4SamplesTest, SamplesHoldOnlyTheCodecsNalUnits)
{
    const std::string strEmptyUnit("\0\0\1", 3);
    const std::string strRuns = strEmptyUnit + strEmptyUnit + strEmptyUnit + std::string(300, '\0') + strEmptyUnit;
    const struct {
        const char* szWhat;
        const char* szClip;
        std::string strBeforeParameterSets;
        std::vector<std::uint8_t> furtherHeaders;
    } cases[] = {
        {"repeated info headers", "clip-h264-25-bf.h264", "", {25, 25, 25}},
        {"repeated info headers", "clip-h265-25-bf.h265", "", {25, 25, 25}},
        {"an empty unit before each SPS", "clip-h264-25-bf.h264", strEmptyUnit, {}},
        {"an empty unit before each VPS", "clip-h265-25-bf.h265", strEmptyUnit, {}},
        {"runs of empty units and zeros", "clip-h264-25-bf.h264", strRuns, {}},
        {"runs of empty units and zeros", "clip-h265-25-bf.h265", strRuns, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.szClip) + ": " + c.szWhat);
        const bool bHevc = fs::path(c.szClip).extension() == ".h265";
        const Bytes clip = ReadFileBytes(MediaDir() / c.szClip);
        const Bytes video = c.strBeforeParameterSets.empty() ? clip : BeforeEachParameterSet(clip, bHevc, c.strBeforeParameterSets);
        ASSERT_EQ(video == clip, c.strBeforeParameterSets.empty()); // the clip has parameter sets
        const fs::path recording = m_rec / (std::string("cam") + (bHevc ? ".h265" : ".h264"));
        WriteFileBytes(recording, BuildRecording(video, ReadFileBytes(MediaDir() / "tone-2s.alaw"),
                                                 {.furtherFrameRateBytes = c.furtherHeaders}));
        const fs::path mp4 = Convert(recording);

        EXPECT_EQ(DecodeWarnings(mp4), "");
        const std::vector<std::string> expected = VideoFrameMd5s(MediaDir() / c.szClip);
        EXPECT_EQ(VideoFrameMd5s(mp4), expected);
        std::vector<std::string> played;
        for (const PlayedFrame& frame : PlayedVideoFrames(mp4, Player::kGstreamer))
            played.push_back(frame.strMd5);
        EXPECT_THAT(played, ::testing::UnorderedElementsAreArray(expected)) << "GStreamer";
        EXPECT_EQ(RunCommand(Cli() + " verify " + ShellQuote(recording.string()) + " " + ShellQuote(mp4.string())).nExitCode, 0);
    }
}

// The sync samples are the pictures that decoding can start with: in H.264
// the IDR pictures only (not the I pictures of an open GOP), in H.265 every
// IRAP picture (CRA too); ffmpeg decodes from the middle without an error.
TEST_F(Mp4SamplesTest, SyncSamplesAreTheCodecsRandomAccessPoints)
{
    for (const char* szClip : {"clip-h264-25-bf.h264", "clip-h264-25.h264", "clip-h265-25-bf.h265", "clip-h265-25.h265"}) {
        SCOPED_TRACE(szClip);
        const VideoCodec codec = fs::path(szClip).extension() == ".h265" ? VideoCodec::kH265 : VideoCodec::kH264;
        const Bytes clip = ReadFileBytes(MediaDir() / szClip);
        const fs::path recording = m_rec / (std::string("cam") + fs::path(szClip).extension().string());
        WriteFileBytes(recording, BuildRecording(clip, ReadFileBytes(MediaDir() / "tone-2s.alaw")));
        const fs::path mp4 = Convert(recording);

        const std::vector<std::uint32_t> points = RandomAccessPoints(clip, codec);
        ASSERT_FALSE(points.empty());
        EXPECT_EQ(SyncSamples(mp4), points);
        EXPECT_EQ(DecodeWarnings(mp4, "-ss 1.5"), "");
        EXPECT_EQ(RunCommand(Cli() + " verify " + ShellQuote(recording.string()) + " " + ShellQuote(mp4.string())).nExitCode, 0);
    }
}

// The sound track ends with the recorded sound: its edit list covers the
// recorded samples and none of the encoder's padding after them (ffmpeg 5.1
// decodes the last packet whole, which holds at most a frame more).
TEST_F(Mp4SamplesTest, SoundTrackEndsWithTheRecordedSound)
{
    // The clip's 2 s of sound, and less (the sound stops a little before the
    // picture: no lapse), none a whole number of AAC frames.
    for (const std::size_t nSamples : {std::size_t{16000}, std::size_t{15700}}) {
        SCOPED_TRACE(nSamples);
        Bytes alaw = ReadFileBytes(MediaDir() / "tone-2s.alaw");
        alaw.resize(nSamples);
        const fs::path recording = m_rec / "cam.h264";
        WriteFileBytes(recording, BuildRecording(ReadFileBytes(MediaDir() / "clip-h264-25.h264"), alaw));
        const fs::path mp4 = Convert(recording);

        const std::string strDuration = RunCommandOrThrow("ffprobe -v error -select_streams a -show_entries stream=duration "
                                                          "-of default=noprint_wrappers=1:nokey=1 " + ShellQuote(mp4.string()))
                                            .strStdout;
        EXPECT_NEAR(std::stod(strDuration), static_cast<double>(alaw.size()) / 8000, 0.001);
        const long nDecoded = DecodedAudioSamples(mp4);
        EXPECT_GE(nDecoded, static_cast<long>(alaw.size()));
        EXPECT_LT(nDecoded, static_cast<long>(alaw.size()) + 1024);
        EXPECT_EQ(RunCommand(Cli() + " verify " + ShellQuote(recording.string()) + " " + ShellQuote(mp4.string())).nExitCode, 0);
    }
}

} // namespace
