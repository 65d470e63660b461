// Where the sound lapses on the picture's clock: what counts as a lapse, and
// when a packet can be placed.
#include "convert/audio/sound_lapses.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Frame k starts at video offset 100 k; a packet written after frame k sits
// at 100 k + 50. The rate is 25: a frame lasts 320 samples.
struct Placed {
    std::vector<std::int64_t> silences;
    std::vector<SoundLapse> lapses;
    std::int64_t nStart = -1;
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

} // namespace
