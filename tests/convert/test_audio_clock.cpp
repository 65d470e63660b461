// Frame times from the sound written between the frames: one packet a
// frame, several frames to one packet, a long packet, dropped frames, sound
// before the first frame, and times that must keep rising.
#include "convert/audio/audio_clock.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// One step of a recording's video stream: a frame at nOffset, or an audio
// packet at nOffset with nSamples.
struct Step {
    std::int64_t nOffset;
    std::int64_t nSamples = 0; // 0: a frame
};

Step FrameAt(std::int64_t nOffset) { return {nOffset}; }
Step SoundAt(std::int64_t nOffset, std::int64_t nSamples) { return {nOffset, nSamples}; }

struct ClockCase {
    const char* szName;
    std::vector<Step> steps;
    std::vector<std::int64_t> times; // of the frames, once finished
};

// 25 frames a second: a frame lasts 320 samples.
TEST(AudioClock, FramesAreTimedByTheSoundBeforeThem)
{
    const ClockCase cases[] = {
        {"one packet a frame",
         {FrameAt(0), SoundAt(50, 320), FrameAt(100), SoundAt(150, 320), FrameAt(200)},
         {0, 320, 640}},
        {"two frames to a packet: spread at their length",
         {FrameAt(0), FrameAt(100), SoundAt(150, 640), FrameAt(200), FrameAt(300), SoundAt(350, 640), FrameAt(400)},
         {0, 320, 640, 960, 1280}},
        {"a short packet after three frames: spread closer",
         {FrameAt(0), FrameAt(100), FrameAt(200), SoundAt(250, 480), FrameAt(300)},
         {0, 160, 320, 480}},
        {"dropped frames leave their gap",
         {FrameAt(0), SoundAt(50, 320), FrameAt(100), SoundAt(150, 1600), FrameAt(200)},
         {0, 320, 1920}},
        {"sound before the first frame counts",
         {SoundAt(0, 800), FrameAt(0), SoundAt(50, 320), FrameAt(100)},
         {800, 1120}},
        {"two packets at one place add up",
         {FrameAt(0), SoundAt(50, 160), SoundAt(50, 160), FrameAt(100)},
         {0, 320}},
        {"frames after the last sound: at their length",
         {FrameAt(0), SoundAt(50, 320), FrameAt(100), FrameAt(200), FrameAt(300)},
         {0, 320, 640, 960}},
        {"too little sound for the frames: still rising",
         {FrameAt(0), FrameAt(100), FrameAt(200), SoundAt(250, 2), FrameAt(300)},
         {0, 1, 2, 3}},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.szName);
        CAudioClock clock(320);
        std::int64_t nFrames = 0;
        for (const Step& step : c.steps) {
            if (step.nSamples == 0) {
                clock.AddFrame(step.nOffset);
                ++nFrames;
            } else {
                clock.AddAudio(step.nOffset, step.nSamples);
            }
        }
        clock.Finish();
        std::vector<std::int64_t> times;
        for (std::int64_t n = 0; n < nFrames; ++n) {
            const std::optional<std::int64_t> time = clock.Time(n);
            ASSERT_TRUE(time.has_value()) << "frame " << n;
            times.push_back(*time);
        }
        EXPECT_EQ(times, c.times);
        EXPECT_FALSE(clock.Time(nFrames).has_value()) << "no frame " << nFrames;
    }
}

// A frame's time is known once a frame with a later time follows; the last
// ones wait for Finish.
TEST(AudioClock, TimesAreKnownOnceALaterFrameComes)
{
    CAudioClock clock(320);
    clock.AddFrame(0);
    clock.AddFrame(100);
    EXPECT_FALSE(clock.Time(0).has_value()) << "frames 0 and 1 share a time that is not closed";
    clock.AddAudio(150, 640);
    EXPECT_FALSE(clock.Time(0).has_value());
    clock.AddFrame(200);
    EXPECT_EQ(clock.Time(0), 0);
    EXPECT_EQ(clock.Time(1), 320);
    EXPECT_FALSE(clock.Time(2).has_value());
    clock.Finish();
    EXPECT_EQ(clock.Time(2), 640);
}

} // namespace
