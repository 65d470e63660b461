// SplitRecording on device recordings built from real H.264/H.265 clips and an
// A-law tone (tools/recording_builder, corvex-mkrec): the outputs are the
// streams the recording was built from, and the video output is a stream that
// FFmpeg decodes whole.
#include "tests/convert/test_recording_splitter_run.h"
#include "tools/recording_builder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace corvex_test;

namespace {

// szClip and szTone are file names under MediaDir(). szName ends up in the GoogleTest name, so it
// must be unique and hold only letters, digits and underscores.
struct DeviceCase {
    const char* szName;
    const char* szClip;
    const char* szTone;
    RecordingLayout layout;
};

std::vector<DeviceCase> DeviceCases()
{
    // Fields a layout leaves out keep the defaults of RecordingLayout. Packet sizes 1 and 4096 are
    // the ends of the range; RejectsImpossibleLayouts expects 0 and 4097 to throw. With the rate
    // bytes 0, 31, 30, 25 the result must be 30: 0 and 31 set no rate, and 25 comes too late.
    return {
        {"h264_25", "clip-h264-25.h264", "tone-2s.alaw", {}},
        {"h264_10", "clip-h264-10.h264", "tone-2s.alaw", {.nFrameRateByte = 10}},
        {"h265_30_big_packets", "clip-h265-30.h265", "tone-2s.alaw", {.nAudioPacketSize = 4096}},
        {"h265_25_one_byte_packets", "clip-h265-25.h265", "tone-0.5s.alaw", {.nAudioPacketSize = 1}},
        {"h264_30_leading_junk_and_packets", "clip-h264-30.h264", "tone-2s.alaw",
         {.nLeadingJunkBytes = 333, .nLeadingAudioPackets = 4}},
        {"h265_25_further_headers", "clip-h265-25.h265", "tone-2s.alaw",
         {.nFrameRateByte = 0, .furtherFrameRateBytes = {31, 30, 25}}},
        {"h264_25_audio_shorter", "clip-h264-25.h264", "tone-0.5s.alaw", {.audioSpan = 0.3}},
        {"h265_30_audio_longer", "clip-h265-30.h265", "tone-5s.alaw", {.nTrailingAudioPackets = 12}},
        {"h264_25_no_frame_rate", "clip-h264-25.h264", "tone-2s.alaw", {.nFrameRateByte = 255}},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DeviceCase; without it a failing case prints as raw bytes.
void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.szClip << " + " << c.szTone; }

class SplitDeviceRecording : public ::testing::TestWithParam<DeviceCase> {};

int CountDecodedFrames(const std::filesystem::path& video)
{
    // -count_frames makes ffprobe decode the stream and count the frames it gets, and csv=p=0
    // leaves a bare number for std::stoi. A failing ffprobe gives -1; output that is not a number
    // makes std::stoi throw, which fails the test.
    const CommandResult probe = RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                           "stream=nb_read_frames -of csv=p=0 " + ShellQuote(video.string()));
    return probe.nExitCode == 0 ? std::stoi(probe.strStdout) : -1;
}

TEST_P(SplitDeviceRecording, GivesTheStreamsItWasBuiltFrom)
{
    const DeviceCase& c = GetParam();
    const Bytes clip = ReadFileBytes(MediaDir() / c.szClip);
    const BuiltRecording built = BuildRecordingWithExpectation(clip, ReadFileBytes(MediaDir() / c.szTone), c.layout);

    TempDir dir;
    const auto recording = dir / c.szClip;
    const auto alaw = dir / "out.alaw";
    const auto video = dir / "out.video";
    WriteFileBytes(recording, built.recording);
    // 0 is a rate the splitter may rightly report, so the start value is -1, which shows up if the
    // parameter is never written.
    int nFrameRate = -1;
    ASSERT_EQ(SplitRecording(recording.c_str(), alaw.c_str(), video.c_str(), &nFrameRate), kSplitOk);
    EXPECT_EQ(nFrameRate, built.nExpectedFrameRate);
    EXPECT_TRUE(ReadFileBytes(alaw) == built.expectedAlaw);
    EXPECT_TRUE(ReadFileBytes(video) == built.expectedVideo);
    // The expected video is longer than the clip, by a leading 0x00 and any headers copied into
    // it. Equal counts show that these bytes neither cost nor add a frame.
    EXPECT_EQ(CountDecodedFrames(video), CountDecodedFrames(MediaDir() / c.szClip));
}

INSTANTIATE_TEST_SUITE_P(Clips, SplitDeviceRecording, ::testing::ValuesIn(DeviceCases()),
                         [](const auto& info) { return std::string(info.param.szName); });

TEST(RecordingBuilder, ExpectationsFollowTheFrameRateBytes)
{
    const Bytes clip = ReadFileBytes(MediaDir() / "clip-h264-25.h264");
    struct {
        std::uint8_t nFirst;
        std::vector<std::uint8_t> further;
        int nFrameRate;
        // A consumed later header leaves one byte in the video, a copied one all its 16. For 0
        // then 31, 30, 12 that is 1 + 1 + 16 = 18. For 25 then 10, 0 the rate is known from the
        // start, so both are copied: 32.
        std::size_t nVideoBytesAdded; // beyond 0x00 + clip
    } cases[] = {
        {25, {}, 25, 0},
        {25, {10, 0}, 25, 32},   // both later headers are copied whole
        {0, {31, 30, 12}, 30, 2 + 16}, // 31 and 30 are consumed, 12 copied
        {31, {}, 0, 0},
    };
    for (const auto& c : cases) {
        RecordingLayout layout;
        layout.nFrameRateByte = c.nFirst;
        layout.furtherFrameRateBytes = c.further;
        const BuiltRecording built = BuildRecordingWithExpectation(clip, {}, layout);
        EXPECT_EQ(built.nExpectedFrameRate, c.nFrameRate);
        EXPECT_EQ(built.expectedVideo.size(), 1 + clip.size() + c.nVideoBytesAdded);
        // The audio is empty, so only the clip and 16 bytes per header remain: 64 + clip.size()
        // for the case with three later headers.
        EXPECT_EQ(built.recording.size(), 16 * (1 + c.further.size()) + clip.size());
    }
}

TEST(RecordingBuilder, RejectsImpossibleLayouts)
{
    RecordingLayout layout;
    for (std::size_t nSize : {std::size_t{0}, std::size_t{4097}}) {
        layout.nAudioPacketSize = nSize;
        EXPECT_THROW(BuildRecording({0x65}, {0xD5}, layout), std::invalid_argument);
    }
    // Without this reset the 4097 left by the loop could cause the throw, and audioSpan would go
    // untested.
    layout = {};
    layout.audioSpan = 1.5;
    EXPECT_THROW(BuildRecording({0x65}, {0xD5}, layout), std::invalid_argument);
}

TEST(MkrecTool, WritesTheRecordingAndTheVideoItMustGive)
{
    TempDir dir;
    const std::string strTool = ShellQuote((BinaryDir() / "tools" / "corvex-mkrec").string());
    // --fps 0 names no rate, so the 25 expected below has to come from the extra header.
    const CommandResult made = RunCommand(
        strTool + " --video " + ShellQuote((MediaDir() / "clip-h265-25.h265").string()) + " --audio "
        + ShellQuote((MediaDir() / "tone-2s.alaw").string()) + " --fps 0 --extra-header 25 --packet-size 160"
        + " --junk 9 --leading-packets 2 --audio-span 0.5 --trailing-packets 3 -o "
        + ShellQuote((dir / "cam.h265").string()) + " --expected-video " + ShellQuote((dir / "expected").string()));
    ASSERT_EQ(made.nExitCode, 0) << made.strStderr;

    const SplitOutcome split = SplitBytes(ReadFileBytes(dir / "cam.h265"));
    EXPECT_EQ(split.nResult, kSplitOk);
    EXPECT_EQ(split.nFrameRate, 25);
    EXPECT_TRUE(split.alaw == ReadFileBytes(MediaDir() / "tone-2s.alaw"));
    EXPECT_TRUE(split.video == ReadFileBytes(dir / "expected"));

    const CommandResult refused = RunCommand(strTool + " --video " + ShellQuote((MediaDir() / "clip-h265-25.h265").string())
                                             + " --packet-size 0 -o " + ShellQuote((dir / "x").string()));
    EXPECT_NE(refused.nExitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

} // namespace
