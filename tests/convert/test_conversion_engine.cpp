// The one-pass engine: what players make of its MP4 files (display order,
// frame times, where the sound sits), its results for bad input, progress,
// stop and concurrent runs.
#include "convert/conversion_engine.h"

#include "convert/audio/audio_encoder_pool.h"

#include "convert/support/log.h"
#include "convert/verify/mp4_verifier.h"
#include "tests/support/child_process.h"
#include "tests/support/media_probe.h"
#include "tests/support/playback_probe.h"
#include "tests/support/test_support.h"
#include "tools/field_coded_stream.h"
#include "tools/recording_builder.h"
#include "tests/support/quiet_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <set>
#include <sstream>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace corvex_test;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// The events of one run, in order.
class CNotedEvents : public IConversionEvents {
public:
    void OnPhase(ConversionPhase phase) override { phases.push_back(phase); }
    void OnProgress(const ConversionProgress& progress) override
    {
        progress_.push_back(progress);
        if (onProgress)
            onProgress(progress);
    }

    std::vector<ConversionPhase> phases;
    std::vector<ConversionProgress> progress_;
    std::function<void(const ConversionProgress&)> onProgress;
};

struct EngineRun {
    ConversionResult result;
    CNotedEvents events;
};

class ConversionEngineTest : public ::testing::Test {
protected:
    fs::path Write(const std::string& strName, const Bytes& bytes) const
    {
        WriteFileBytes(m_dir / strName, bytes);
        return m_dir / strName;
    }
    fs::path WriteRecording(const std::string& strName, const std::string& strClip, const std::string& strTone,
                            const RecordingLayout& layout = {}) const
    {
        const Bytes alaw = strTone.empty() ? Bytes() : ReadFileBytes(MediaDir() / strTone);
        return Write(strName, BuildRecording(ReadFileBytes(MediaDir() / strClip), alaw, layout));
    }
    ConversionRequest Request(const fs::path& recording) const
    {
        ConversionRequest request;
        request.strRecordingPath = recording.string();
        request.strOutputFolder = m_out.string();
        request.strOutputStem = recording.stem().string();
        return request;
    }
    EngineRun Convert(const fs::path& recording, std::stop_token stop = {}) const
    {
        EngineRun run;
        run.result = ConvertRecording(Request(recording), run.events, stop);
        return run;
    }
    void ExpectNoOutput() const { EXPECT_THAT(FilesIn(m_out), IsEmpty()); }

    TempDir m_root;
    fs::path m_dir = m_root.path();
    fs::path m_out = [this] {
        fs::create_directory(m_root / "out");
        return m_root / "out";
    }();
};

// ---- What players make of it ---------------------------------------------

// The frames as played are the stream's own, in display order, at n / 25 s.
void ExpectFramesInOrderAt25(const std::vector<PlayedFrame>& frames, const std::vector<std::string>& expected)
{
    ASSERT_EQ(frames.size(), expected.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].strMd5, expected[i]) << "frame " << i;
        EXPECT_NEAR(frames[i].time, static_cast<double>(i) / 25, 0.0015) << "frame " << i;
    }
}

// Streams that reorder their pictures: every frame is shown once, in display
// order, at n / 25 s, by both players.
TEST_F(ConversionEngineTest, ReorderedStreamsPlayEveryFrameInDisplayOrder)
{
    for (const char* szClip : {"clip-h264-25-bf.h264", "clip-h265-25-bf.h265"}) {
        SCOPED_TRACE(szClip);
        const fs::path recording = WriteRecording(szClip, szClip, "tone-2s.alaw");
        const EngineRun run = Convert(recording);
        ASSERT_TRUE(run.result.Ok()) << run.result.failure.strReason;
        const std::vector<std::string> expected = VideoFrameMd5s(MediaDir() / szClip);
        for (Player player : kPlayers) {
            SCOPED_TRACE(PlayerName(player));
            ExpectFramesInOrderAt25(PlayedVideoFrames(run.result.strOutputPath, player), expected);
        }
        EXPECT_EQ(run.result.nVideoFrames, static_cast<std::int64_t>(expected.size()));
    }
}

// Frame n at exactly n / rate: equal durations and an average rate of rate/1.
TEST_F(ConversionEngineTest, FrameTimesAreExactAtEveryRate)
{
    for (int nRate : {12, 15, 25, 30}) {
        SCOPED_TRACE(nRate);
        const fs::path recording = WriteRecording("cam" + std::to_string(nRate) + ".h264", "clip-h264-30.h264",
                                                  "tone-2s.alaw", {.nFrameRateByte = static_cast<std::uint8_t>(nRate)});
        const EngineRun run = Convert(recording);
        ASSERT_TRUE(run.result.Ok()) << run.result.failure.strReason;
        const CommandResult probe = RunCommandOrThrow(
            "ffprobe -v error -select_streams v:0 -show_entries stream=avg_frame_rate,r_frame_rate:packet=duration "
            "-of csv=p=0 " + ShellQuote(run.result.strOutputPath));
        const std::vector<std::string> lines = TextLines(probe.strStdout);
        ASSERT_FALSE(lines.empty());
        std::set<std::string> durations(lines.begin(), lines.end() - 1);
        EXPECT_EQ(durations.size(), 1u) << "every frame lasts as long";
        EXPECT_EQ(lines.back(), std::to_string(nRate) + "/1," + std::to_string(nRate) + "/1");
    }
}

// Neither the header nor the stream gives a rate: the sound, written in real
// time between the frames, does; without sound it is 25.
TEST_F(ConversionEngineTest, RateFromTheSoundWhenNothingElseGivesOne)
{
    const Bytes video = ReadFileBytes(MediaDir() / "clip-h265-12-notiming.h265");
    const Bytes alaw = ReadFileBytes(MediaDir() / "tone-8s.alaw");
    const TimedLayout layout{.codec = VideoCodec::kH265, .frameRate = {12, 1}, .nFrameRateByte = 0};
    const EngineRun withSound = Convert(Write("cam12.h265", BuildTimedRecording(video, alaw, layout).recording));
    ASSERT_TRUE(withSound.result.Ok()) << withSound.result.failure.strReason;
    EXPECT_EQ(withSound.result.frameRate.nNum, 12);
    EXPECT_EQ(withSound.result.frameRate.nDen, 1);
    EXPECT_EQ(withSound.result.frameRateSource, FrameRateSource::kAudio);
    EXPECT_EQ(withSound.result.audioClockRate.nNum, 12);
    const CommandResult probe = RunCommandOrThrow("ffprobe -v error -show_entries stream=duration -of csv=p=0 "
                                                  + ShellQuote(withSound.result.strOutputPath));
    const std::vector<std::string> durations = TextLines(probe.strStdout);
    ASSERT_EQ(durations.size(), 2u);
    EXPECT_NEAR(std::stod(durations[0]), 8.0, 0.01) << "96 frames at 12 a second";
    EXPECT_NEAR(std::stod(durations[1]), std::stod(durations[0]), 0.3) << "the sound as long as the picture";

    const EngineRun silent =
        Convert(Write("silent12.h265", BuildTimedRecording(video, {}, layout).recording));
    ASSERT_TRUE(silent.result.Ok()) << silent.result.failure.strReason;
    EXPECT_EQ(silent.result.frameRate.nNum, 25);
    EXPECT_EQ(silent.result.frameRateSource, FrameRateSource::kDefault);
}

// A flash and a beep at each whole second: both players show the flash and
// sound the beep together.
TEST_F(ConversionEngineTest, PictureAndSoundLineUpInEveryPlayer)
{
    const Bytes alaw = ReadFileBytes(MediaDir() / "beep-4s.alaw");
    const struct {
        const char* szClip;
        VideoCodec codec;
    } clips[] = {{"flash-h264-25.h264", VideoCodec::kH264},
                 {"flash-h264-25-bf.h264", VideoCodec::kH264},
                 {"flash-h265-25-bf.h265", VideoCodec::kH265}};
    for (const auto& clip : clips) {
        SCOPED_TRACE(clip.szClip);
        const Bytes video = ReadFileBytes(MediaDir() / clip.szClip);
        const fs::path recording = Write(clip.szClip, BuildTimedRecording(video, alaw, {.codec = clip.codec}).recording);
        const EngineRun run = Convert(recording);
        ASSERT_TRUE(run.result.Ok()) << run.result.failure.strReason;
        for (Player player : kPlayers) {
            SCOPED_TRACE(PlayerName(player));
            const FlashesAndBeeps played = PlayedFlashesAndBeeps(run.result.strOutputPath, player);
            ASSERT_GE(played.beeps.size(), 3u);
            for (double dOffset : PictureSoundOffsetsMs(played))
                EXPECT_LE(std::abs(dOffset), 15.0);
        }
    }
}

// Field-coded H.264 (PAFF), as analog-camera devices write it: the two
// field pictures of a frame are one frame, shown at one frame time, so the
// frames, the duration and the rate are those of the frames; every picture
// decodes as the elementary stream does, and the sound lines up with them.
TEST_F(ConversionEngineTest, FieldCodedFramesPlayAsFrames)
{
    const Bytes alaw = ReadFileBytes(MediaDir() / "beep-4s.alaw");
    constexpr FrameCoding kTop = FrameCoding::kTopFieldFirst, kBottom = FrameCoding::kBottomFieldFirst;
    const struct {
        const char* szName;
        FieldCodedLayout layout;
        bool bSound; // the sound woven frame by frame (two access units a frame)
    } cases[] = {
        {"top-first.h264", {}, true},
        {"bottom-first.h264", {.codings = {kBottom}}, true},
        {"split-by-sei.h264", {.codings = {kBottom, kTop}, .bDelimitersAndSei = true}, true},
        {"mixed.h264", {.codings = {kTop, FrameCoding::kFrame, kBottom}, .bDelimitersAndSei = true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        const Bytes video = BuildFieldCodedH264(c.layout);
        const fs::path stream = Write(std::string("es-") + c.szName, video);
        const TimedLayout timed{.nAccessUnitsPerFrame = 2};
        const fs::path recording = Write(c.szName, c.bSound ? BuildTimedRecording(video, alaw, timed).recording
                                                            : BuildRecording(video, {}));
        const EngineRun run = Convert(recording);
        ASSERT_TRUE(run.result.Ok()) << run.result.failure.strReason;
        EXPECT_EQ(run.result.nVideoFrames, 100);
        const CommandResult probe = RunCommandOrThrow(
            "ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames,duration,avg_frame_rate -of csv=p=0 "
            + ShellQuote(run.result.strOutputPath));
        EXPECT_EQ(TextLines(probe.strStdout), std::vector<std::string>{"25/1,4.000000,100"});
        const std::vector<std::string> expected = VideoFrameMd5s(stream);
        ASSERT_EQ(expected.size(), 100u);
        for (Player player : kPlayers) {
            SCOPED_TRACE(PlayerName(player));
            ExpectFramesInOrderAt25(PlayedVideoFrames(run.result.strOutputPath, player), expected);
            if (!c.bSound)
                continue;
            const FlashesAndBeeps played = PlayedFlashesAndBeeps(run.result.strOutputPath, player);
            ASSERT_EQ(played.flashes.size(), 4u);
            ASSERT_EQ(played.beeps.size(), 4u);
            for (double dOffset : PictureSoundOffsetsMs(played))
                EXPECT_LE(std::abs(dOffset), 15.0);
        }
    }
}

// The device stops writing its sound for a while (a dropped audio buffer, a
// muted input): the sound after the lapse starts on the frame it follows,
// the lapse plays as silence, and the flash and its beep stay together in
// both players to its end.
TEST_F(ConversionEngineTest, SoundAfterALapseStartsOnItsFrame)
{
    Bytes video = ReadFileBytes(MediaDir() / "flash-h264-25.h264");
    video.insert(video.end(), video.begin(), video.end()); // 8 s, a flash at each whole second
    Bytes alaw = ReadFileBytes(MediaDir() / "beep-4s.alaw");
    alaw.insert(alaw.end(), alaw.begin(), alaw.end());     // a beep at each whole second
    const struct {
        const char* szName;
        std::vector<TimedLayout::SoundLapse> lapses; // in frames of 1/25 s
        std::vector<SoundLapse> expected;            // in samples
        std::vector<double> beeps;                   // the lapses take some
    } cases[] = {
        {"gap-2s.h264", {{63, 50}}, {{36160, 16000}}, {0, 1, 2, 5, 6, 7}},
        {"gaps-0.3s-0.6s.h264", {{40, 8}, {110, 15}}, {{15360, 2560}, {40000, 4800}}, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        const fs::path recording =
            Write(c.szName, BuildTimedRecording(video, alaw, {.soundLapses = c.lapses}).recording);
        const EngineRun run = Convert(recording);
        ASSERT_TRUE(run.result.Ok()) << run.result.failure.strReason;
        ASSERT_EQ(run.result.soundLapses.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(run.result.soundLapses[i].nAt, c.expected[i].nAt);
            EXPECT_EQ(run.result.soundLapses[i].nSamples, c.expected[i].nSamples);
        }
        EXPECT_EQ(run.result.audioClockRate.nNum, 25) << "the lapses are time of the sound's clock";
        for (Player player : kPlayers) {
            SCOPED_TRACE(PlayerName(player));
            const FlashesAndBeeps played = PlayedFlashesAndBeeps(run.result.strOutputPath, player);
            ASSERT_EQ(played.flashes.size(), 8u);
            ASSERT_EQ(played.beeps.size(), c.beeps.size());
            for (std::size_t i = 0; i < c.beeps.size(); ++i)
                EXPECT_NEAR(played.beeps[i], c.beeps[i], 0.015) << "beep " << i;
            for (double dOffset : PictureSoundOffsetsMs(played))
                EXPECT_LE(std::abs(dOffset), 15.0);
        }
    }
}

// The sound starts with the frame that its first packet follows.
TEST_F(ConversionEngineTest, LateSoundStartsWithItsFrame)
{
    const Bytes video = ReadFileBytes(MediaDir() / "flash-h264-25.h264");
    const Bytes alaw = ReadFileBytes(MediaDir() / "beep-4s.alaw");
    const fs::path recording =
        Write("late.h264", BuildTimedRecording(video, alaw, {.nAudioStartFrame = 50}).recording);
    const EngineRun run = Convert(recording);
    ASSERT_TRUE(run.result.Ok()) << run.result.failure.strReason;
    for (Player player : kPlayers) {
        SCOPED_TRACE(PlayerName(player));
        const FlashesAndBeeps played = PlayedFlashesAndBeeps(run.result.strOutputPath, player);
        // The track may start a frame of silence early (the encoder's warm-up).
        ASSERT_TRUE(played.firstSoundTime.has_value());
        EXPECT_GE(*played.firstSoundTime, 2.0 - 0.128 - 0.015);
        ASSERT_FALSE(played.beeps.empty());
        EXPECT_NEAR(played.beeps.front(), 2.0, 0.015);
        for (double dOffset : PictureSoundOffsetsMs(played))
            EXPECT_LE(std::abs(dOffset), 15.0);
    }
}

// A device that drops frames under load keeps writing its sound: timed by
// the sound, every picture is shown when it was taken; without sound that
// timing is refused.
TEST_F(ConversionEngineTest, TimingFromTheSoundShowsEachFrameWhenItWasTaken)
{
    const Bytes video = ReadFileBytes(MediaDir() / "flash-h264-25.h264");
    const Bytes alaw = ReadFileBytes(MediaDir() / "beep-4s.alaw");
    TimedLayout layout;
    for (std::size_t nBurst : {5u, 30u, 55u, 80u}) // a fifth of the frames, none of the flashes
        for (std::size_t i = 0; i < 5; ++i)
            layout.droppedFrames.push_back(nBurst + i);
    ConversionRequest request = Request(Write("drops.h264", BuildTimedRecording(video, alaw, layout).recording));
    request.clock = FrameClock::kAudio;
    CNotedEvents events;
    const ConversionResult result = ConvertRecording(request, events);
    ASSERT_TRUE(result.Ok()) << result.failure.strReason;
    EXPECT_EQ(result.nVideoFrames, 80);
    for (Player player : kPlayers) {
        SCOPED_TRACE(PlayerName(player));
        const FlashesAndBeeps played = PlayedFlashesAndBeeps(result.strOutputPath, player);
        ASSERT_EQ(played.flashes.size(), 4u);
        for (std::size_t i = 0; i < played.flashes.size(); ++i)
            EXPECT_NEAR(played.flashes[i], static_cast<double>(i), 0.040) << "flash " << i;
        for (double dOffset : PictureSoundOffsetsMs(played))
            EXPECT_LE(std::abs(dOffset), 40.0);
    }

    request = Request(Write("silent.h264", BuildTimedRecording(video, {}, layout).recording));
    request.clock = FrameClock::kAudio;
    const ConversionResult refused = ConvertRecording(request, events);
    EXPECT_EQ(refused.status, ConversionStatus::kFailed);
    EXPECT_THAT(refused.failure.strReason, HasSubstr("needs sound throughout the recording"));
    EXPECT_THAT(FilesIn(m_out), ::testing::ElementsAre("drops.mp4"));
}

// The video packets' presentation times, in seconds, in decode order.
std::vector<double> VideoPacketTimes(const fs::path& mp4)
{
    const CommandResult probe = RunCommandOrThrow(
        "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 " + ShellQuote(mp4.string()));
    std::vector<double> times;
    for (const std::string& strLine : TextLines(probe.strStdout))
        times.push_back(std::stod(strLine));
    return times;
}

// Timed by the sound, with 40 ms packets at 15 frames a second (two
// packets before one frame, one before the next): the frames come at an
// even 66.7 ms; where the sound lapses for 2 s they go on at that interval
// and the sound after the lapse keeps its place; a drop of frames keeps its
// gap. verify, timing by the same clock, finds the conversions true.
TEST_F(ConversionEngineTest, TimingFromTheSoundIsSmooth)
{
    const Bytes video = ReadFileBytes(MediaDir() / "flash-h264-25.h264"); // 100 frames, a flash every 25th
    const Bytes beeps = ReadFileBytes(MediaDir() / "beep-4s.alaw");       // a beep at every whole second
    // The beeps stretched to the flashes' times at 15 frames a second.
    Bytes alaw(beeps.size() * 25 / 15);
    for (std::size_t i = 0; i < alaw.size(); ++i)
        alaw[i] = beeps[i * 15 / 25];
    constexpr double kInterval = 1.0 / 15;
    struct SmoothCase {
        const char* szName;
        std::vector<TimedLayout::SoundLapse> lapses;
        std::vector<std::size_t> dropped;
    };
    const SmoothCase cases[] = {
        {"steady", {}, {}},
        {"a 2 s lapse of the sound", {{.nFirstFrame = 27, .nFrames = 30}}, {}},
        {"five frames dropped", {}, {10, 11, 12, 13, 14}},
    };
    for (const SmoothCase& c : cases) {
        SCOPED_TRACE(c.szName);
        TimedLayout layout{.frameRate = {15, 1}, .nFrameRateByte = 15, .nAudioPacketSize = 320};
        layout.soundLapses = c.lapses;
        layout.droppedFrames = c.dropped;
        const fs::path recording = Write("smooth.h264", BuildTimedRecording(video, alaw, layout).recording);
        ConversionRequest request = Request(recording);
        request.clock = FrameClock::kAudio;
        request.existing = OnExisting::kReplace;
        CNotedEvents events;
        const ConversionResult result = ConvertRecording(request, events);
        ASSERT_TRUE(result.Ok()) << result.failure.strReason;

        const std::vector<double> times = VideoPacketTimes(result.strOutputPath);
        ASSERT_EQ(times.size(), 100 - c.dropped.size());
        for (std::size_t n = 1; n < times.size(); ++n) {
            const double dExpected = (c.dropped.empty() || n != c.dropped.front() ? 1 : 1 + c.dropped.size()) * kInterval;
            EXPECT_NEAR(times[n] - times[n - 1], dExpected, 0.004) << "frame " << n;
        }
        for (Player player : kPlayers) {
            SCOPED_TRACE(PlayerName(player));
            const FlashesAndBeeps played = PlayedFlashesAndBeeps(result.strOutputPath, player);
            ASSERT_EQ(played.flashes.size(), 4u);
            const std::vector<double> offsets = PictureSoundOffsetsMs(played);
            // The beep of the third flash lies in the lapse: none is recorded.
            ASSERT_EQ(offsets.size(), c.lapses.empty() ? 4u : 3u) << "start, middle and end";
            for (double dOffset : offsets)
                EXPECT_LE(std::abs(dOffset), 40.0);
        }
        VerificationReport report;
        const ConversionResult verified = VerifyMp4(
            {.strRecordingPath = recording.string(), .strMp4Path = result.strOutputPath, .clock = FrameClock::kAudio},
            report);
        ASSERT_TRUE(verified.Ok()) << verified.failure.strReason;
        EXPECT_TRUE(report.Matches()) << report.strDifference;
    }
}

// Without a rate from the header, the first second in which the sound must
// start is one at the rate the MP4 file gets, whatever source gives it.
TEST_F(ConversionEngineTest, TimingFromTheSoundWithoutAHeaderRate)
{
    const fs::path recording = WriteRecording("norate.h265", "clip-h265-12-notiming.h265", "tone-5s.alaw",
                                              {.nFrameRateByte = 0});
    ConversionRequest request = Request(recording);
    request.clock = FrameClock::kAudio;
    CNotedEvents events;
    const ConversionResult result = ConvertRecording(request, events);
    ASSERT_TRUE(result.Ok()) << result.failure.strReason;
    EXPECT_EQ(result.frameRateSource, FrameRateSource::kAudio);
}

// ---- Input ------------------------------------------------------------------

// A device that loses power cuts its last audio packet anywhere, also in its
// header: what came before converts.
TEST_F(ConversionEngineTest, RecordingCutInsideTheLastPacketConverts)
{
    const Bytes whole = BuildRecording(ReadFileBytes(MediaDir() / "clip-h264-25.h264"),
                                       ReadFileBytes(MediaDir() / "tone-2s.alaw"), {.nTrailingAudioPackets = 1});
    for (std::size_t nCut : {2u, 5u, 7u, 8u, 100u}) {
        SCOPED_TRACE(nCut);
        // The last packet holds 320 bytes after its 8-byte header.
        const Bytes cut(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(8 + 320 - nCut));
        const EngineRun run = Convert(Write("cut" + std::to_string(nCut) + ".h264", cut));
        ASSERT_TRUE(run.result.Ok()) << run.result.failure.strReason;
        EXPECT_EQ(run.result.nVideoFrames, 50);
        EXPECT_EQ(run.result.nAudioSamples, 16000 - 320 + static_cast<std::int64_t>(nCut > 8 ? nCut - 8 : 0));
    }
}

TEST_F(ConversionEngineTest, BadInputFailsAtItsStageWithAPlainReason)
{
    const fs::path fifo = m_dir / "fifo.h264";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Bytes garbageVideo = BuildRecording(Bytes(20000, 0x47), {}, {});
    Bytes tooLong = BuildRecording({0x41, 0x42}, {}, {});
    tooLong.insert(tooLong.end(), {0x00, 0x00, 0x01, 0xFA, 0x0E, 0x00, 0x01, 0x10});
    Bytes empty = BuildRecording({0x41, 0x42}, {}, {});
    empty.insert(empty.end(), {0x00, 0x00, 0x01, 0xFA, 0x0E, 0x00, 0x00, 0x00, 0x33});
    const std::string strTooLongAt = std::to_string(tooLong.size() - 8);
    struct Case {
        const char* szWhat;
        fs::path recording;
        ConversionStage stage;
        std::string strReason;
    };
    const std::vector<Case> cases = {
        {"missing", m_dir / "missing.h264", ConversionStage::kOpenRecording, "no such file: " + (m_dir / "missing.h264").string()},
        {"a folder", m_dir, ConversionStage::kOpenRecording, "is a folder: " + m_dir.string()},
        {"a FIFO", fifo, ConversionStage::kOpenRecording, "not a regular file: " + fifo.string()},
        {"a device", "/dev/zero", ConversionStage::kOpenRecording, "not a regular file: /dev/zero"},
        {"empty", Write("empty.h264", {}), ConversionStage::kFindInfoHeader, "the recording is empty"},
        {"no info header", Write("photo.jpg", Bytes(5000, 0xFF)), ConversionStage::kFindInfoHeader,
         "not a device recording: it holds no info header"},
        {"video that cannot be parsed", Write("garbage.h264", garbageVideo), ConversionStage::kParseVideo,
         "the video stream cannot be parsed"},
        {"packet over 4096 bytes", Write("long.h264", tooLong), ConversionStage::kReadRecording,
         "the recording is damaged: the audio packet at byte " + strTooLongAt + " is longer than 4096 bytes"},
        {"packet of length 0", Write("zero.h264", empty), ConversionStage::kReadRecording,
         "the recording is damaged: the audio packet at byte " + strTooLongAt + " is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        const EngineRun run = Convert(c.recording); // a read that waits for input would hang here
        EXPECT_EQ(run.result.status, ConversionStatus::kFailed);
        EXPECT_EQ(run.result.failure.stage, c.stage);
        EXPECT_EQ(run.result.failure.strReason, c.strReason);
        EXPECT_LT(SignedCode(run.result.failure), 0);
        ExpectNoOutput();
    }
}

// One corrupt length field in the middle of a recording: without salvage the
// run fails and names the packet; salvaging passes over it, keeps the frames
// on both sides and lists the fault.
TEST_F(ConversionEngineTest, SalvagePassesOverAMalformedPacket)
{
    Bytes recording = BuildRecording(ReadFileBytes(MediaDir() / "clip-h264-25.h264"),
                                     ReadFileBytes(MediaDir() / "tone-2s.alaw"));
    const std::vector<std::size_t> packets = FindAudioPackets(recording);
    ASSERT_GT(packets.size(), 10u);
    const std::size_t nFault = packets[packets.size() / 2];
    SetAudioPacketLength(recording, nFault, 0xFFFF);
    const fs::path damaged = Write("damaged.h264", recording);

    const EngineRun refused = Convert(damaged);
    EXPECT_EQ(refused.result.failure.stage, ConversionStage::kReadRecording);
    EXPECT_EQ(refused.result.failure.strReason, "the recording is damaged: the audio packet at byte " + std::to_string(nFault)
                                            + " is longer than 4096 bytes");
    ExpectNoOutput();

    ConversionRequest request = Request(damaged);
    request.bSalvage = true;
    CNotedEvents events;
    const ConversionResult salvaged = ConvertRecording(request, events);
    ASSERT_TRUE(salvaged.Ok()) << salvaged.failure.strReason;
    EXPECT_EQ(salvaged.nVideoFrames, 50);
    ASSERT_EQ(salvaged.faults.size(), 1u);
    EXPECT_EQ(salvaged.faults[0].nOffset, nFault);
    EXPECT_EQ(salvaged.faults[0].strKind, "audio packet longer than 4096 bytes");
    EXPECT_EQ(salvaged.nAudioSamples, 16000 - 320) << "every other packet's sound";
}

// Parameter sets that FFmpeg's own MP4 muxer, reading them for the H.265
// configuration, never finishes with (found by fuzzing): the conversion ends
// (a hang fails at the test's timeout), with the one frame in an MP4 file
// of H.265 at the header's 3 frames a second.
TEST_F(ConversionEngineTest, MalformedH265ParameterSetsDoNotHang)
{
    const Bytes recording = {
        0x00, 0x00, 0x01, 0xfc, 0x8c, 0x03, 0x00, 0x18, 0xff, 0xff, 0xff, 0xfe, 0xda, 0x02, 0x00, 0x00,
        0x00, 0x01, 0x40, 0x01, 0x0c, 0x01, 0xff, 0xff, 0x01, 0x60, 0x00, 0x00, 0x00, 0x90, 0x00, 0x03,
        0x00, 0x03, 0x00, 0x1e, 0xba, 0x02, 0x40, 0x00, 0x00, 0x01, 0x42, 0x01, 0x01, 0x01, 0x60, 0x00,
        0x03, 0x00, 0x90, 0x00, 0x03, 0x00, 0x00, 0x00, 0x1e, 0xa0, 0x14, 0x20, 0x79, 0x65, 0xba, 0x92,
        0x4c, 0xaf, 0x00, 0x00, 0x40, 0x00, 0x00, 0x01, 0x44, 0x01, 0xc1, 0x72, 0xb4, 0x62, 0x40, 0x00,
        0x00, 0x01, 0x42, 0x64, 0x61, 0x70, 0x74, 0x61, 0x74, 0x69, 0x6f, 0x6e, 0x2d, 0x72, 0x61, 0x6e,
        0x67, 0x65, 0x65, 0x6e, 0x71, 0x70, 0x3d, 0x30, 0x77, 0x2d, 0x73, 0x73, 0x80, 0x00, 0x00, 0x01,
        0x28, 0x01, 0xaf
    };
    const EngineRun run = Convert(Write("odd.h265", recording));
    ASSERT_TRUE(run.result.Ok()) << StageDescription(run.result.failure.stage) << ": " << run.result.failure.strReason;
    EXPECT_EQ(run.result.nVideoFrames, 1);
    EXPECT_EQ(run.result.nAudioSamples, 0);
    EXPECT_EQ(run.result.frameRate.nNum, 3);
    EXPECT_EQ(run.result.frameRate.nDen, 1);
    EXPECT_EQ(run.result.frameRateSource, FrameRateSource::kHeader);
    EXPECT_EQ(run.result.strOutputPath, (m_out / "odd.mp4").string());
    const std::vector<ProbedStream> streams = ProbeStreams(run.result.strOutputPath);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].strCodecName, "hevc");
    EXPECT_EQ(streams[0].nPackets, 1);
}

// ---- Output -------------------------------------------------------------------

TEST_F(ConversionEngineTest, ExistingNamesAreNumberedRefusedOrReplaced)
{
    const fs::path recording = WriteRecording("cam1.h264", "clip-h264-25.h264", "tone-2s.alaw");
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    WriteFileBytes(m_out / "cam1.mp4", earlier);
    ConversionRequest request = Request(recording);
    CNotedEvents events;

    request.existing = OnExisting::kNumber;
    const ConversionResult numbered = ConvertRecording(request, events);
    ASSERT_TRUE(numbered.Ok()) << numbered.failure.strReason;
    EXPECT_EQ(numbered.strOutputPath, (m_out / "cam1-1.mp4").string());

    request.existing = OnExisting::kFail;
    const ConversionResult refused = ConvertRecording(request, events);
    EXPECT_EQ(refused.failure.stage, ConversionStage::kWriteMp4);
    EXPECT_EQ(SignedCode(refused.failure), -EEXIST);
    EXPECT_EQ(ReadFileBytes(m_out / "cam1.mp4"), earlier);

    request.existing = OnExisting::kReplace;
    const ConversionResult replaced = ConvertRecording(request, events);
    ASSERT_TRUE(replaced.Ok()) << replaced.failure.strReason;
    EXPECT_EQ(replaced.strOutputPath, (m_out / "cam1.mp4").string());
    ExpectCompleteMp4(m_out / "cam1.mp4", "clip-h264-25.h264", "tone-2s.alaw", {"h264", "25/1"});
    EXPECT_THAT(FilesIn(m_out), ::testing::UnorderedElementsAre("cam1.mp4", "cam1-1.mp4"));
}

// The output folder missing, or a file: named as the folder it should be.
TEST_F(ConversionEngineTest, UnwritableOutputFailsWithItsReason)
{
    const fs::path recording = WriteRecording("cam1.h264", "clip-h264-25.h264", "tone-2s.alaw");
    const struct {
        const char* szWhat;
        fs::path folder;
        int nErrorCode;
        std::string strReason;
    } cases[] = {
        {"missing", m_dir / "missing", -ENOENT, "no such folder: " + (m_dir / "missing").string()},
        {"a file", recording, -ENOTDIR, "not a folder: " + recording.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        ConversionRequest request = Request(recording);
        request.strOutputFolder = c.folder.string();
        CNotedEvents events;
        const ConversionResult result = ConvertRecording(request, events);
        EXPECT_EQ(result.status, ConversionStatus::kFailed);
        EXPECT_EQ(result.failure.stage, ConversionStage::kWriteMp4);
        EXPECT_EQ(SignedCode(result.failure), c.nErrorCode);
        EXPECT_EQ(result.failure.strReason, c.strReason);
    }
    EXPECT_FALSE(fs::exists(m_dir / "missing"));
    EXPECT_TRUE(fs::is_regular_file(recording));
    ExpectNoOutput();
}

// ---- Progress, stop, concurrency ------------------------------------------------

// A recording long enough for several progress events.
fs::path WriteLongRecording(const fs::path& folder)
{
    const Bytes clip = ReadFileBytes(MediaDir() / "clip-h264-25.h264");
    Bytes video;
    for (int i = 0; i < 400; ++i)
        video.insert(video.end(), clip.begin(), clip.end());
    Bytes alaw;
    const Bytes tone = ReadFileBytes(MediaDir() / "tone-5s.alaw");
    for (int i = 0; i < 160; ++i)
        alaw.insert(alaw.end(), tone.begin(), tone.end());
    WriteFileBytes(folder / "long.h264", BuildRecording(video, alaw));
    return folder / "long.h264";
}

// A write that fails in the middle of a long recording (the process may
// write no more than 1 MiB into a file, as on a full disk), while the
// recording is still read: the run fails at the MP4 file's stage with the
// write's cause, and nothing is left. Run in a child process, which alone
// gets the limit.
TEST_F(ConversionEngineTest, AWriteThatFailsInTheMiddleFailsTheRunWithItsCause)
{
    const fs::path recording = WriteLongRecording(m_dir);
    const std::optional<std::string> childReport = ReportOfChild([&] {
        LimitFileSize(1u << 20);
        CNotedEvents events;
        const ConversionResult result = ConvertRecording(Request(recording), events);
        return std::to_string(static_cast<int>(result.status)) + "\n"
            + std::to_string(static_cast<int>(result.failure.stage)) + "\n" + result.failure.strReason;
    });
    ASSERT_TRUE(childReport.has_value());
    std::istringstream report(*childReport);
    std::string strStatus, strStage, strReason;
    std::getline(report, strStatus);
    std::getline(report, strStage);
    std::getline(report, strReason);
    EXPECT_EQ(strStatus, std::to_string(static_cast<int>(ConversionStatus::kFailed)));
    EXPECT_EQ(strStage, std::to_string(static_cast<int>(ConversionStage::kWriteMp4)));
    EXPECT_THAT(strReason, ::testing::StartsWith("File too large: " + m_out.string()));
    ExpectNoOutput();
}

TEST_F(ConversionEngineTest, PhasesComeInOrderAndProgressRisesToTheSize)
{
    const fs::path recording = WriteLongRecording(m_dir);
    const std::uint64_t nSize = fs::file_size(recording);
    const std::uint64_t nBlocks = (nSize + kScanBlockBytes - 1) / kScanBlockBytes;
    ASSERT_GE(nBlocks, 3u) << "a recording of several blocks";
    struct Case {
        const char* szWhat;
        std::chrono::milliseconds interval;
        std::uint64_t nEvents;
    };
    const Case cases[] = {
        {"no interval: one event a block", std::chrono::milliseconds(0), nBlocks},
        {"an interval longer than the run: the last event only", std::chrono::hours(24), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        ConversionRequest request = Request(recording);
        request.progressInterval = c.interval;
        EngineRun run;
        run.result = ConvertRecording(request, run.events);
        ASSERT_TRUE(run.result.Ok()) << run.result.failure.strReason;
        EXPECT_THAT(run.events.phases, ::testing::ElementsAre(ConversionPhase::kReading, ConversionPhase::kEncodingSound,
                                                              ConversionPhase::kWritingMp4));
        const auto& progress = run.events.progress_;
        ASSERT_EQ(progress.size(), c.nEvents);
        for (std::size_t i = 0; i < progress.size(); ++i) {
            EXPECT_EQ(progress[i].nBytesTotal, nSize);
            if (i + 1 < progress.size()) {
                EXPECT_EQ(progress[i].nBytesDone, (i + 1) * kScanBlockBytes) << "after block " << i;
            }
        }
        EXPECT_EQ(progress.back().nBytesDone, nSize);
        fs::remove(run.result.strOutputPath);
    }
}

// ---- The file as an artefact ---------------------------------------------------

// The packets in the order they lie in the file: media time and kind.
struct LaidPacket {
    bool bVideo = false;
    double time = 0;
    long long nPos = 0;
};

std::vector<LaidPacket> PacketsInFileOrder(const fs::path& mp4)
{
    const CommandResult result = RunCommandOrThrow("ffprobe -v error -show_entries packet=codec_type,dts_time,pos -of csv=p=0 "
                                                   + ShellQuote(mp4.string()));
    std::vector<LaidPacket> packets;
    for (const std::string& strLine : TextLines(result.strStdout)) {
        std::stringstream line(strLine);
        std::string strType, strTime, strPos;
        if (std::getline(line, strType, ',') && std::getline(line, strTime, ',') && std::getline(line, strPos, ','))
            packets.push_back({strType == "video", std::stod(strTime), std::stoll(strPos)});
    }
    std::sort(packets.begin(), packets.end(), [](const LaidPacket& a, const LaidPacket& b) { return a.nPos < b.nPos; });
    return packets;
}

// Encoders that take their time, or not, in a pattern of their own.
void SlowEveryThirdSegment(std::int64_t nFirstFrame)
{
    if ((nFirstFrame / 64) % 3 == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
}
void SlowTheFirstSegments(std::int64_t nFirstFrame)
{
    if (nFirstFrame < 1000)
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
}

// However fast the encoders are, the same recording gives the same bytes,
// and its sound and picture lie within a second of media time of each other.
TEST_F(ConversionEngineTest, SameBytesWhateverTheEncodersPaceAndSoundBesideItsPicture)
{
    const fs::path recording = WriteLongRecording(m_dir);
    std::string strFirst;
    for (auto pHook : {static_cast<void (*)(std::int64_t)>(nullptr), &SlowEveryThirdSegment, &SlowTheFirstSegments}) {
        CAudioEncoderPool::SetBeforeEncodeForTest(pHook);
        ConversionRequest request = Request(recording);
        request.bHash = true;
        EngineRun run;
        run.result = ConvertRecording(request, run.events);
        CAudioEncoderPool::SetBeforeEncodeForTest(nullptr);
        ASSERT_TRUE(run.result.Ok()) << run.result.failure.strReason;
        EXPECT_EQ(run.result.strMp4Sha256, Sha256Hex(run.result.strOutputPath));
        if (strFirst.empty()) {
            strFirst = run.result.strMp4Sha256;
            double videoTime = 0, soundTime = 0;
            for (const LaidPacket& packet : PacketsInFileOrder(run.result.strOutputPath)) {
                (packet.bVideo ? videoTime : soundTime) = packet.time;
                ASSERT_LE(std::abs(videoTime - soundTime), 1.2) << "at byte " << packet.nPos;
            }
        } else {
            EXPECT_EQ(run.result.strMp4Sha256, strFirst);
        }
        fs::remove(run.result.strOutputPath);
    }
}

// The recording, asking for a stop once half of it is read, and counting
// what is read after that.
class CStopHalfway : public IRecordingInput {
public:
    CStopHalfway(const fs::path& recording, std::stop_source& stop) : m_stop(stop)
    {
        EXPECT_EQ(m_file.Open(recording.c_str()), 0);
    }
    ssize_t Read(unsigned char* pBuffer, std::size_t nBytes) override
    {
        const ssize_t nRead = m_file.Read(pBuffer, nBytes);
        if (nRead > 0 && m_stop.stop_requested())
            nReadAfterStop += static_cast<std::uint64_t>(nRead);
        if (nRead > 0 && (m_nRead += static_cast<std::uint64_t>(nRead)) >= Size() / 2)
            m_stop.request_stop();
        return nRead;
    }
    std::uint64_t Size() const override { return m_file.Size(); }

    std::uint64_t nReadAfterStop = 0;

private:
    CRecordingFile m_file;
    std::stop_source& m_stop;
    std::uint64_t m_nRead = 0;
};

// Stopped while the MP4 file is written: nothing is left, and the stop is
// heard before the next block is read.
TEST_F(ConversionEngineTest, StopInTheMiddleLeavesNothing)
{
    const fs::path recording = WriteLongRecording(m_dir);
    std::stop_source stop;
    CStopHalfway input(recording, stop);
    EngineRun run;
    run.result = ConvertRecordingInput(input, Request(recording), run.events, stop.get_token());
    ASSERT_TRUE(stop.stop_requested()) << "the run ended before it could be stopped";
    EXPECT_THAT(run.events.phases, ::testing::Contains(ConversionPhase::kWritingMp4)) << "the MP4 file was open";
    EXPECT_LE(input.nReadAfterStop, kScanBlockBytes);
    EXPECT_TRUE(run.result.Stopped()) << run.result.failure.strReason;
    ExpectNoOutput();
}

TEST_F(ConversionEngineTest, TwoConversionsAtOnceGiveTwoCompleteFiles)
{
    const fs::path first = WriteRecording("front.h265", "clip-h265-25.h265", "tone-2s.alaw");
    const fs::path second = WriteRecording("back.h264", "clip-h264-30.h264", "tone-2s.alaw", {.nFrameRateByte = 30});
    EngineRun firstRun, secondRun;
    std::thread one([&] { firstRun.result = ConvertRecording(Request(first), firstRun.events); });
    std::thread two([&] { secondRun.result = ConvertRecording(Request(second), secondRun.events); });
    one.join();
    two.join();
    ASSERT_TRUE(firstRun.result.Ok()) << firstRun.result.failure.strReason;
    ASSERT_TRUE(secondRun.result.Ok()) << secondRun.result.failure.strReason;
    ExpectCompleteMp4(firstRun.result.strOutputPath, "clip-h265-25.h265", "tone-2s.alaw", {"hevc", "25/1"});
    ExpectCompleteMp4(secondRun.result.strOutputPath, "clip-h264-30.h264", "tone-2s.alaw", {"h264", "30/1"});
}

// ---- Publication -------------------------------------------------------------

// Runs a conversion of the long recording that calls act once, from the first
// progress event while the MP4 file is being written (it is open under its
// hidden name then, and the recording not read to its end).
class ConversionEnginePublicationTest : public ConversionEngineTest {
protected:
    ConversionResult ConvertWhileWriting(OnExisting existing, const std::function<void()>& act)
    {
        ConversionRequest request = Request(WriteLongRecording(m_dir));
        request.existing = existing;
        request.progressInterval = std::chrono::milliseconds(0);
        CNotedEvents events;
        bool bActed = false;
        events.onProgress = [&](const ConversionProgress& progress) {
            if (!bActed && progress.phase == ConversionPhase::kWritingMp4 && progress.nBytesDone < progress.nBytesTotal) {
                bActed = true;
                act();
            }
        };
        const ConversionResult result = ConvertRecording(request, events);
        EXPECT_TRUE(bActed) << "the run ended before the point was reached";
        return result;
    }
    std::vector<std::string> HiddenFilesIn(const fs::path& folder) const
    {
        std::vector<std::string> hidden;
        for (const std::string& strName : FilesIn(folder))
            if (strName.starts_with("."))
                hidden.push_back(strName);
        return hidden;
    }
};

// Until it is complete the MP4 file has only its hidden name; a folder that
// is no longer where it was fails the run, which leaves nothing in it.
TEST_F(ConversionEnginePublicationTest, OutputFolderGoneDuringTheRunFailsAndLeavesNothing)
{
    const fs::path moved = m_root / "moved";
    const struct {
        const char* szWhat;
        std::function<void()> act;
        std::string strReason;
    } cases[] = {
        {"removed", [&] { fs::remove_all(m_out); }, "the output folder was removed while the MP4 file was written: "},
        {"renamed", [&] { fs::rename(m_out, moved); },
         "the output folder was moved or replaced while the MP4 file was written: "},
        {"replaced", [&] { fs::rename(m_out, moved); fs::create_directory(m_out); },
         "the output folder was moved or replaced while the MP4 file was written: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        fs::remove_all(moved);
        fs::remove_all(m_out);
        fs::create_directory(m_out);
        const ConversionResult result = ConvertWhileWriting(OnExisting::kFail, [&] {
            EXPECT_THAT(FilesIn(m_out), ::testing::ElementsAre(::testing::StartsWith(".long.mp4.part-")));
            c.act();
        });
        EXPECT_EQ(result.status, ConversionStatus::kFailed);
        EXPECT_EQ(result.failure.stage, ConversionStage::kWriteMp4);
        EXPECT_EQ(SignedCode(result.failure), -ENOENT);
        EXPECT_EQ(result.failure.strReason, c.strReason + m_out.string());
        for (const fs::path& folder : {m_out, moved}) {
            if (fs::exists(folder)) {
                EXPECT_THAT(FilesIn(folder), IsEmpty()) << folder;
            }
        }
    }
}

// Another program puts a file under the final name while the recording is
// converted: only replace mode ever writes over it.
TEST_F(ConversionEnginePublicationTest, FinalNameTakenMeanwhileIsNeverOverwrittenButInReplaceMode)
{
    const Bytes other = {'o', 't', 'h', 'e', 'r'};
    const struct {
        OnExisting existing;
        const char* szWhat;
        int nCode; // 0: ok
        const char* szOutput;
    } cases[] = {
        {OnExisting::kFail, "fail", -EEXIST, nullptr},
        {OnExisting::kSkip, "skip", -EEXIST, nullptr},
        {OnExisting::kNumber, "number", 0, "long-1.mp4"},
        {OnExisting::kReplace, "replace", 0, "long.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        fs::remove_all(m_out);
        fs::create_directory(m_out);
        const ConversionResult result =
            ConvertWhileWriting(c.existing, [&] { WriteFileBytes(m_out / "long.mp4", other); });
        if (c.nCode != 0) {
            EXPECT_EQ(result.failure.stage, ConversionStage::kWriteMp4);
            EXPECT_EQ(SignedCode(result.failure), c.nCode);
            EXPECT_THAT(FilesIn(m_out), ::testing::ElementsAre("long.mp4"));
            EXPECT_EQ(ReadFileBytes(m_out / "long.mp4"), other);
            continue;
        }
        ASSERT_TRUE(result.Ok()) << result.failure.strReason;
        EXPECT_EQ(result.strOutputPath, (m_out / c.szOutput).string());
        EXPECT_EQ(result.nMp4Bytes, fs::file_size(m_out / c.szOutput));
        EXPECT_THAT(HiddenFilesIn(m_out), IsEmpty());
        if (c.existing == OnExisting::kNumber) {
            EXPECT_EQ(ReadFileBytes(m_out / "long.mp4"), other);
        }
        const CommandResult probe = RunCommand("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                                               "stream=nb_read_packets -of csv=p=0 " + ShellQuote(result.strOutputPath));
        EXPECT_EQ(probe.strStdout, std::to_string(result.nVideoFrames) + "\n") << probe.strStderr;
    }
}

// The hidden files of writers that are gone are removed by the next run into
// the folder; one whose lock is held is a live writer's and stays, and so do
// names of other forms.
TEST_F(ConversionEnginePublicationTest, OnlyHiddenFilesOfDeadWritersAreRemoved)
{
    const Bytes bytes = {'p', 'a', 'r', 't'};
    const std::vector<std::string> kept = {".cam2.mp4.part-4242-0badf00d", ".notes.part-12-0badf00d",
                                           "cam3.mp4.part-77-0badf00d", ".cam4.mp4.part-77"};
    for (const std::string& strName : kept)
        WriteFileBytes(m_out / strName, bytes);
    for (const char* szName : {".cam5.mp4.part-4243-1234abcd", ".cam6 day.mp4.part-99-00000000"})
        WriteFileBytes(m_out / szName, bytes);
    const int fdLive = ::open((m_out / kept[0]).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fdLive, 0);
    ASSERT_EQ(::flock(fdLive, LOCK_EX | LOCK_NB), 0);

    const EngineRun run = Convert(WriteRecording("cam1.h264", "clip-h264-25.h264", "tone-2s.alaw"));
    ::close(fdLive);
    ASSERT_TRUE(run.result.Ok()) << run.result.failure.strReason;
    std::vector<std::string> expected = kept;
    expected.push_back("cam1.mp4");
    EXPECT_THAT(FilesIn(m_out), ::testing::UnorderedElementsAreArray(expected));
    EXPECT_EQ(ReadFileBytes(m_out / kept[0]), bytes);
}

} // namespace
