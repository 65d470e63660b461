// Frame times from the sound written between the frames: one packet a
// frame, several frames to one packet, dropped frames, sound before the
// first frame, lapses of the sound; a device whose packets do not line up
// with its frames still gives an even interval.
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
        {"two frames to a packet: a line through the steps",
         {FrameAt(0), FrameAt(100), SoundAt(150, 640), FrameAt(200), FrameAt(300), SoundAt(350, 640), FrameAt(400)},
         {0, 192, 448, 704, 1280}},
        {"no sound for three frames: a lapse, the frames at their length, the sound after it later by its silence",
         {FrameAt(0), FrameAt(100), FrameAt(200), SoundAt(250, 480), FrameAt(300)},
         {0, 320, 640, 1440}},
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
         {FrameAt(0), SoundAt(50, 320), FrameAt(100), FrameAt(200), FrameAt(300), FrameAt(400)},
         {0, 320, 640, 960, 1280}},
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

// A device that writes its sound in packets of 40 ms at 15 frames a second
// (a frame lasts 533.3 samples): after each frame come the packets whole by
// the time of the next one. Frames from nDropFrom to nDropTo - 1 are not
// written; the sound of frames nLapseFrom to nLapseTo - 1 is not written.
struct Device {
    std::int64_t nFrames = 150;
    std::int64_t nDropFrom = -1, nDropTo = -1;
    std::int64_t nLapseFrom = -1, nLapseTo = -1;
};

struct Played {
    std::vector<std::int64_t> times; // of the frames written
    std::int64_t nSilence = 0;       // that the clock put before packets
    bool bKnownEarly = true;         // each frame's time known at most 17 frames later
};

Played Play(const Device& device)
{
    constexpr double kFrame = 8000.0 / 15;
    CAudioClock clock(kFrame);
    Played played;
    std::int64_t nOffset = 0;
    std::int64_t nWritten = 0; // samples the device has packed
    std::int64_t nFramesAdded = 0;
    std::int64_t nInProgress = -1; // told once the next frame starts, as a parser does
    const auto add = [&] {
        if (nInProgress < 0)
            return;
        clock.AddFrame(nInProgress);
        ++nFramesAdded;
        if (nFramesAdded > 17 && !clock.Time(nFramesAdded - 18).has_value())
            played.bKnownEarly = false;
    };
    for (std::int64_t k = 0; k < device.nFrames; ++k) {
        if (k < device.nDropFrom || k >= device.nDropTo) {
            add();
            nInProgress = nOffset += 100;
        }
        const bool bLapse = k >= device.nLapseFrom && k < device.nLapseTo;
        while ((nWritten + 320) <= static_cast<std::int64_t>((k + 1) * kFrame)) {
            if (!bLapse)
                played.nSilence += clock.AddAudio(nOffset += 10, 320);
            nWritten += 320;
        }
    }
    add();
    clock.Finish();
    for (std::int64_t n = 0; n < nFramesAdded; ++n)
        played.times.push_back(clock.Time(n).value_or(-1));
    return played;
}

// Packets of 40 ms at 15 frames a second come two before one frame and one
// before the next: the frames are timed at an even interval all the same.
TEST(AudioClock, PacketsLongerThanHalfAFrameGiveAnEvenInterval)
{
    const Played played = Play({});
    EXPECT_TRUE(played.bKnownEarly);
    // The first frame's time does not go before the sound's start (the
    // line's own would, by the packets' mean lag): the first interval is
    // shorter by that.
    for (std::size_t n = 2; n < played.times.size(); ++n)
        EXPECT_NEAR(played.times[n] - played.times[n - 1], 533.3, 16) << "frame " << n;
    EXPECT_EQ(played.nSilence, 0);
}

// Where the device wrote no sound for 2 s the frames go on at their nominal
// interval, and the sound after the lapse starts about the time of the frame
// it follows (the silence fills the lapse); where it dropped frames, their
// gap stays.
TEST(AudioClock, LapsesAndDropsKeepTheirTime)
{
    const Played lapse = Play({.nLapseFrom = 40, .nLapseTo = 70});
    EXPECT_TRUE(lapse.bKnownEarly);
    for (std::size_t n = 2; n < lapse.times.size(); ++n)
        EXPECT_NEAR(lapse.times[n] - lapse.times[n - 1], 533.3, 40) << "frame " << n;
    EXPECT_NEAR(lapse.nSilence, 16000, 640) << "2 s";

    const Played drop = Play({.nDropFrom = 60, .nDropTo = 63});
    ASSERT_EQ(drop.times.size(), 147u);
    for (std::size_t n = 2; n < drop.times.size(); ++n)
        EXPECT_NEAR(drop.times[n] - drop.times[n - 1], n == 60 ? 4 * 533.3 : 533.3, 48) << "frame " << n;
    EXPECT_EQ(drop.nSilence, 0);
}

} // namespace
