// Devices whose two clocks drift: converted, picture and sound stay within
// 40 ms of each other at the start, in the middle and at the end of the
// recording, as ffmpeg and GStreamer play the MP4 file, also across a gap in
// the sound; and the rate the whole recording decides is the sound's, exact.
#include "convert/conversion_engine.h"
#include "convert/verify/mp4_verifier.h"

#include "convert/recording/recording_info.h"
#include "convert/support/log.h"
#include "tests/support/playback_probe.h"
#include "tests/support/test_support.h"
#include "tools/recording_builder.h"
#include "tests/support/quiet_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace fs = std::filesystem;
using namespace corvex_test;

namespace {

class CNoEvents : public IConversionEvents {
public:
    void OnPhase(ConversionPhase) override {}
    void OnProgress(const ConversionProgress&) override {}
};

// 32 s of the flash-and-beep media's pictures (a flash each 25 frames),
// with a beep at each flash as the device's sound clock times it: frame n
// at n / rate.
struct FlashesAndBeepsRecording {
    Bytes video;
    Bytes alaw;
};

FlashesAndBeepsRecording ThirtyTwoSeconds(const FrameRate& deviceRate)
{
    constexpr std::size_t kFrames = 800;
    constexpr std::size_t kBeepSamples = 320; // the media's beep: 40 ms from the start of each second
    constexpr unsigned char kSilence = 0xD5;
    const Bytes clip = ReadFileBytes(MediaDir() / "flash-h264-25.h264");
    const Bytes beeps = ReadFileBytes(MediaDir() / "beep-4s.alaw");
    FlashesAndBeepsRecording recording;
    for (std::size_t i = 0; i < kFrames / 100; ++i)
        recording.video.insert(recording.video.end(), clip.begin(), clip.end());
    recording.alaw.assign(FirstSampleOfFrame(kFrames, deviceRate), kSilence);
    for (std::size_t nFlash = 0; nFlash < kFrames; nFlash += 25) {
        const std::size_t nAt = FirstSampleOfFrame(nFlash, deviceRate);
        std::copy(beeps.begin(), beeps.begin() + kBeepSamples, recording.alaw.begin() + static_cast<std::ptrdiff_t>(nAt));
    }
    return recording;
}

std::string RateText(const VideoRate& rate) { return std::to_string(rate.nNum) + "/" + std::to_string(rate.nDen); }

struct DeviceCase {
    const char* szName;
    FrameRate deviceRate;                        // the frames a second of the device's own time
    std::vector<TimedLayout::SoundLapse> lapses; // in frames
    VideoRate decided;
};

class DriftingClocksTest : public ::testing::TestWithParam<DeviceCase> {
protected:
    TempDir m_root;
};

// The device's header says 25; its frames come at its own rate while its
// sound runs at 8000 samples a second: at 24.8 (0.8% slow) 800 frames last
// 32.26 s of sound, 258 ms more than at 25.
TEST_P(DriftingClocksTest, PictureAndSoundStayTogetherAtStartMiddleAndEnd)
{
    const DeviceCase& c = GetParam();
    const FlashesAndBeepsRecording media = ThirtyTwoSeconds(c.deviceRate);
    const fs::path recording = m_root / c.szName;
    WriteFileBytes(recording, BuildTimedRecording(media.video, media.alaw,
                                                  {.frameRate = c.deviceRate, .nFrameRateByte = 25,
                                                   .soundLapses = c.lapses})
                                  .recording);
    RecordingInfo info;
    ASSERT_TRUE(ReadRecordingInfo(recording.string(), info).Ok());
    EXPECT_EQ(RateText(info.frameRate), RateText(c.decided)) << "the rate the whole recording decides";
    EXPECT_EQ(info.soundLapses.size(), c.lapses.size());

    ConversionRequest request;
    request.strRecordingPath = recording.string();
    request.strOutputFolder = m_root.path().string();
    request.strOutputStem = recording.stem().string();
    CNoEvents events;
    const ConversionResult result = ConvertRecording(request, events);
    ASSERT_TRUE(result.Ok()) << result.failure.strReason;
    EXPECT_EQ(RateText(result.frameRate), RateText(info.frameRate)) << "the engine's rate is the whole recording's";
    // verify proves the conversion, and tells it from one at the header's rate.
    VerificationReport report;
    EXPECT_TRUE(VerifyMp4({recording.string(), result.strOutputPath}, report).Ok());
    EXPECT_TRUE(report.Matches()) << report.strDifference;
    for (Player player : kPlayers) {
        SCOPED_TRACE(PlayerName(player));
        const FlashesAndBeeps played = PlayedFlashesAndBeeps(result.strOutputPath, player);
        ASSERT_EQ(played.flashes.size(), 32u);
        const std::vector<double> offsets = PictureSoundOffsetsMs(played);
        ASSERT_GE(offsets.size(), 30u) << "two beeps at most fall into the gap";
        for (std::size_t i = 0; i < offsets.size(); ++i)
            EXPECT_LE(std::abs(offsets[i]), 40.0) << "beep " << i << " of " << offsets.size();
        // 31 flashes after the first, 25 frames apart at the rate decided.
        EXPECT_NEAR(played.flashes.back() - played.flashes.front(), 31 * 25 / info.frameRate.Value(), 0.002);
    }
}

std::string CaseName(const ::testing::TestParamInfo<DeviceCase>& info)
{
    std::string strName = fs::path(info.param.szName).stem().string();
    std::replace(strName.begin(), strName.end(), '-', '_');
    return strName;
}

INSTANTIATE_TEST_SUITE_P(Devices, DriftingClocksTest,
                         ::testing::Values(DeviceCase{"steady.h264", {25, 1}, {}, {25, 1}},
                                           DeviceCase{"steady-gap.h264", {25, 1}, {{410, 50}}, {25, 1}},
                                           DeviceCase{"slow.h264", {248, 10}, {}, {124, 5}},
                                           DeviceCase{"fast.h264", {252, 10}, {}, {126, 5}},
                                           DeviceCase{"slow-gap.h264", {248, 10}, {{410, 50}}, {124, 5}},
                                           DeviceCase{"fast-gap.h264", {252, 10}, {{410, 50}}, {126, 5}}),
                         CaseName);

} // namespace
