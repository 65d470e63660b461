// Where the sound lapses on the picture's clock: what counts as a lapse, and
// when a packet can be placed.
#include "convert/audio/sound_lapses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Frame k starts at video offset 100 k; a packet written after frame k sits
// at 100 k + 50. The rate is 25: a frame lasts 320 samples.
struct Placed {
    std::vector<std::int64_t> silences;
    std::vector<SoundLapse> lapses;
    std::int64_t nStart = -1;
    std::int64_t nStartFrame = -1;
};

// packets: (the frame it follows, samples)
Placed Place(const std::vector<std::pair<std::int64_t, std::int64_t>>& packets, std::int64_t nFrames)
{
    CSoundLapses lapses;
    lapses.SetFrameRate({25, 1});
    std::size_t nNext = 0;
    Placed placed;
    auto take = [&] {
        std::int64_t nSilence = 0, nSamples = 0;
        while (lapses.TakePlaced(nSilence, nSamples))
            placed.silences.push_back(nSilence);
    };
    for (std::int64_t k = 0; k < nFrames; ++k) {
        lapses.AddFrame(100 * k);
        take();
        for (; nNext < packets.size() && packets[nNext].first == k; ++nNext)
            lapses.AddAudio(100 * k + 50, packets[nNext].second);
    }
    lapses.Finish();
    take();
    placed.lapses = lapses.Lapses();
    placed.nStart = lapses.SoundStart();
    placed.nStartFrame = lapses.SoundStartFrame();
    return placed;
}

TEST(SoundLapsesTest, SoundThatFallsBehindItsFrameByMoreThan100MsIsALapse)
{
    const struct {
        const char* szWhat;
        std::vector<std::pair<std::int64_t, std::int64_t>> packets;
        std::vector<std::int64_t> silences;
    } cases[] = {
        {"on time", {{0, 320}, {1, 320}, {2, 320}, {3, 320}}, {0, 0, 0, 0}},
        {"long packets, then none for a while", {{0, 1280}, {4, 1280}, {8, 320}}, {0, 0, 0}},
        {"ahead of the picture", {{0, 3200}, {1, 320}}, {0, 0}},
        {"behind by 100 ms: jitter", {{0, 320}, {3, 320}, {4, 320}}, {0, 0, 0}}, // 960 - 320 = 640 <= 800
        {"behind by 100 ms with the packet", {{0, 320}, {4, 320}}, {0, 0}},
        {"behind by 120 ms with the packet", {{0, 320}, {5, 320}}, {0, 1280}},
        {"packets of the sound before their frame", {{0, 320}, {2, 320}, {5, 1280}, {6, 320}}, {0, 0, 0, 0}},
        {"two lapses", {{0, 320}, {10, 320}, {11, 320}, {18, 320}}, {0, 2880, 0, 1920}},
        {"after the last frame", {{0, 320}, {19, 320}}, {0, 5760}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        const Placed placed = Place(c.packets, 20);
        EXPECT_EQ(placed.silences, c.silences);
        EXPECT_EQ(placed.nStart, 0);
    }
    const Placed lapse = Place({{0, 320}, {10, 320}}, 20);
    ASSERT_EQ(lapse.lapses.size(), 1u);
    EXPECT_EQ(lapse.lapses[0].nAt, 3200) << "the time of frame 10";
    EXPECT_EQ(lapse.lapses[0].nSamples, 2880);
}

TEST(SoundLapsesTest, SoundStartsAtTheTimeOfItsFirstFrame)
{
    const Placed late = Place({{50, 320}, {51, 320}, {60, 320}}, 70);
    EXPECT_EQ(late.nStart, 16000);
    EXPECT_EQ(late.nStartFrame, 50);
    EXPECT_EQ(late.silences, (std::vector<std::int64_t>{0, 0, 2560}));
}

// A packet waits until the frame after it has come (or the end), and for the
// rate.
TEST(SoundLapsesTest, PlacesAPacketOnceItsFrameAndTheRateAreKnown)
{
    CSoundLapses lapses;
    std::int64_t nSilence = 0, nSamples = 0;
    lapses.AddFrame(0);
    lapses.AddAudio(50, 320);
    lapses.AddFrame(100);
    EXPECT_FALSE(lapses.TakePlaced(nSilence, nSamples)) << "no rate yet";
    lapses.SetFrameRate({25, 1});
    ASSERT_TRUE(lapses.TakePlaced(nSilence, nSamples));
    EXPECT_EQ(nSamples, 320);
    lapses.AddAudio(150, 320);
    EXPECT_FALSE(lapses.TakePlaced(nSilence, nSamples)) << "a frame may still start before it";
    lapses.Finish();
    EXPECT_TRUE(lapses.TakePlaced(nSilence, nSamples));
    lapses.AddAudio(250, 100);
    EXPECT_TRUE(lapses.TakePlaced(nSilence, nSamples)) << "after the end, the last frame's";
}

// A device whose header says 15 while its sound runs at dSoundSpeed against
// its picture (1.003: 0.3% more samples a frame). After frame k come the
// samples of its interval as one packet; in the gap the device writes no
// sound for nGapFrames frames from nGapFrame on, and those samples are left
// out.
struct DriftingDevice {
    double dSoundSpeed = 1.0;
    std::int64_t nFrames = 18000; // 20 minutes
    std::int64_t nGapFrame = -1;
    std::int64_t nGapFrames = 0;
};

struct FoundLapses {
    std::vector<SoundLapse> lapses;
    std::int64_t nPlayed = 0; // samples and silence
    SoundClockMeasure measure;
};

FoundLapses FindLapses(const DriftingDevice& device, bool bFollowClock)
{
    const double dFrameSamples = 8000.0 / 15 * device.dSoundSpeed;
    auto sampleOf = [&](std::int64_t nFrame) { return static_cast<std::int64_t>(std::floor(nFrame * dFrameSamples)); };
    CSoundLapses lapses;
    lapses.SetFrameRate({15, 1});
    if (bFollowClock)
        lapses.FollowSoundClock();
    FoundLapses found;
    auto take = [&] {
        std::int64_t nSilence = 0, nSamples = 0;
        while (lapses.TakePlaced(nSilence, nSamples))
            found.nPlayed += nSilence + nSamples;
    };
    for (std::int64_t k = 0; k < device.nFrames; ++k) {
        lapses.AddFrame(100 * k);
        take();
        const bool bInGap = k >= device.nGapFrame && k < device.nGapFrame + device.nGapFrames;
        if (!bInGap)
            lapses.AddAudio(100 * k + 50, sampleOf(k + 1) - sampleOf(k));
    }
    lapses.Finish();
    take();
    found.lapses = lapses.Lapses();
    found.measure = MeasureSoundClock(lapses);
    return found;
}

// Judged against the sound's own clock, a steady drift of the device's
// clocks is no lapse, and a gap after twenty minutes of it has its own
// length: the samples the device left out, to the sample or two.
TEST(SoundLapsesTest, FollowingTheSoundsClockADriftIsNoLapseAndAGapKeepsItsLength)
{
    const struct {
        const char* szWhat;
        DriftingDevice device;
        std::size_t nLapses;
        double dSamplesOff = 2.0; // a gap before the drift shows is sized on the rate: within kClockHeldMs
    } cases[] = {
        {"steady", {}, 0},
        {"sound 0.3% fast", {.dSoundSpeed = 1.003}, 0},
        {"sound 0.3% slow", {.dSoundSpeed = 0.997}, 0},
        {"sound 0.3% slow, a 2 s gap after 20 minutes", {.dSoundSpeed = 0.997, .nFrames = 18300, .nGapFrame = 18000, .nGapFrames = 30}, 1},
        {"sound 0.3% fast, a 2 s gap after 20 minutes", {.dSoundSpeed = 1.003, .nFrames = 18300, .nGapFrame = 18000, .nGapFrames = 30}, 1},
        {"sound 0.3% slow, a 2 s gap after 3 s", {.dSoundSpeed = 0.997, .nFrames = 1800, .nGapFrame = 45, .nGapFrames = 30}, 1, 160.0},
        {"sound 0.8% slow, a 0.4 s gap after 10 minutes", {.dSoundSpeed = 0.992, .nFrames = 9100, .nGapFrame = 9000, .nGapFrames = 6}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        const FoundLapses found = FindLapses(c.device, true);
        ASSERT_EQ(found.lapses.size(), c.nLapses);
        const double dFrameSamples = 8000.0 / 15 * c.device.dSoundSpeed;
        if (c.nLapses == 1) {
            EXPECT_NEAR(static_cast<double>(found.lapses[0].nSamples), c.device.nGapFrames * dFrameSamples, c.dSamplesOff);
            EXPECT_NEAR(static_cast<double>(found.lapses[0].nAt), (c.device.nGapFrame + c.device.nGapFrames) * dFrameSamples,
                        c.dSamplesOff)
                << "the time of the frame the sound resumes after, on the sound's clock";
        }
        EXPECT_NEAR(found.measure.dFrameSamples, dFrameSamples, 0.02);
        EXPECT_EQ(found.measure.nFrames, c.device.nFrames);
        EXPECT_NEAR(static_cast<double>(found.nPlayed), c.device.nFrames * dFrameSamples, c.dSamplesOff)
            << "the sound spans the frames' time";
    }
}

// At the header's rate alone, sound that runs slow against its picture
// falls behind its frames by more than 100 ms about every minute and shows
// as lapses; the sound's clock is measured the same either way.
TEST(SoundLapsesTest, AtTheRateAloneADriftShowsAsLapses)
{
    const FoundLapses slow = FindLapses({.dSoundSpeed = 0.997}, false);
    EXPECT_GE(slow.lapses.size(), 15u);
    EXPECT_TRUE(FindLapses({.dSoundSpeed = 1.003}, false).lapses.empty()) << "sound ahead is no lapse";
    EXPECT_NEAR(FindLapses({.dSoundSpeed = 1.003}, false).measure.dFrameSamples, 8000.0 / 15 * 1.003, 0.01);
}

// A recording whose sound keeps with the rate gives the same lapses whether
// the sound's clock is followed or not.
TEST(SoundLapsesTest, FollowingTheSoundsClockKeepsTheLapsesOfASteadyOne)
{
    const DriftingDevice device{.nFrames = 3000, .nGapFrame = 1000, .nGapFrames = 20};
    const FoundLapses followed = FindLapses(device, true);
    const FoundLapses atTheRate = FindLapses(device, false);
    ASSERT_EQ(followed.lapses.size(), 1u);
    ASSERT_EQ(atTheRate.lapses.size(), 1u);
    EXPECT_EQ(followed.lapses[0].nAt, atTheRate.lapses[0].nAt);
    EXPECT_EQ(followed.lapses[0].nSamples, atTheRate.lapses[0].nSamples);
}

} // namespace
