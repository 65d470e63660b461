// The frame-rate rule: the rate that the sound's clock gives, and which of
// header, stream, sound and 25 a conversion uses.
#include "convert/video/frame_rate_rule.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The device writes 8000 samples a second between its frames: frames against
// samples give the rate, a common one when within 1% of it.
TEST(FrameRateFromSound, FramesAgainstSamples)
{
    const struct {
        const char* szName;
        std::int64_t nFrames;
        std::int64_t nSamples;
        VideoRate rate;
    } cases[] = {
        {"exactly 25", 250, 80000, {25, 1}},
        {"0.5% slow: 25", 250, 80400, {25, 1}},
        {"0.8% fast: 25", 252, 80000, {25, 1}},
        {"1.2% fast: its own", 253, 80000, {253, 10}},
        {"12", 96, 64000, {12, 1}},
        {"12.5", 125, 80000, {25, 2}},
        {"17 is no common rate", 170, 80000, {17, 1}},
        // Within 1% but parting by more than 40 ms and a frame over the
        // recording: the measured rate, so that picture and sound stay together.
        {"0.2% slow over 30 minutes", 26946, 1800 * 8000, {1497, 100}},
        {"0.2% slow over 10 s: 15", 150, 80160, {15, 1}},
        {"0.8% fast over 20 s", 504, 160000, {126, 5}},
        {"two frames are enough", 2, 640, {25, 1}},
        {"one frame", 1, 8000, {0, 1}},
        {"no frames", 0, 8000, {0, 1}},
        {"no sound", 250, 0, {0, 1}},
        {"negative samples", 250, -80000, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        const VideoRate rate = FrameRateFromSound(c.nFrames, c.nSamples);
        EXPECT_EQ(rate.nNum, c.rate.nNum);
        EXPECT_EQ(rate.nDen, c.rate.nDen);
    }
}

// The sound's drift against the picture: 0.2% slow is 7.2 s an hour.
TEST(SoundDriftMsPerHour, SoundBehindThePictureWhenTheDeviceIsSlow)
{
    EXPECT_NEAR(SoundDriftMsPerHour({15, 1}, {1497, 100}), 7214.4, 0.1);
    EXPECT_NEAR(SoundDriftMsPerHour({15, 1}, {1503, 100}), -7185.6, 0.1);
    EXPECT_EQ(SoundDriftMsPerHour({25, 1}, {25, 1}), 0.0);
    EXPECT_EQ(SoundDriftMsPerHour({25, 1}, {0, 1}), 0.0);
}

// The header's 1 to 30 beats the stream's timing, which beats the sound's
// clock, which beats 25; a rate with nNum 0 counts as none.
TEST(ChooseFrameRate, HeaderBeatsStreamBeatsSoundBeats25)
{
    const VideoRate kNone{0, 1};
    const struct {
        const char* szName;
        int nHeader;
        VideoRate stream;
        VideoRate sound;
        VideoRate rate;
        FrameRateSource source;
    } cases[] = {
        {"all three", 12, {30, 1}, {15, 1}, {12, 1}, FrameRateSource::kHeader},
        {"header only", 30, kNone, kNone, {30, 1}, FrameRateSource::kHeader},
        {"stream and sound", 0, {30000, 1001}, {15, 1}, {30000, 1001}, FrameRateSource::kStream},
        {"sound only", 0, kNone, {12500, 1000}, {12500, 1000}, FrameRateSource::kAudio},
        {"nothing", 0, kNone, kNone, {25, 1}, FrameRateSource::kDefault},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        const ChosenFrameRate chosen = ChooseFrameRate(c.nHeader, c.stream, c.sound);
        EXPECT_EQ(chosen.rate.nNum, c.rate.nNum);
        EXPECT_EQ(chosen.rate.nDen, c.rate.nDen);
        EXPECT_EQ(chosen.source, c.source);
    }
}

// More than 5% apart, and only when both are known.
TEST(SoundContradictsHeaderRate, WhenBothAreKnownAndFarApart)
{
    const struct {
        int nHeader;
        VideoRate sound;
        bool bContradicts;
    } cases[] = {
        {25, {25, 1}, false}, {25, {24, 1}, false}, {25, {20, 1}, true},
        {12, {25, 1}, true},  {0, {12, 1}, false},  {25, {0, 1}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SoundContradictsHeaderRate(c.nHeader, c.sound), c.bContradicts)
            << "header " << c.nHeader << ", sound " << c.sound.nNum << "/" << c.sound.nDen;
}

// The whole recording decides: the header's rate while the sound's clock
// keeps with it over the frames the sound spans, else (a drift within 1%)
// the sound's, exact; the drift is told against the header's rate.
TEST(DecideRecordingFrameRate, TheHeadersRateHoldsWhileTheSoundKeepsWithIt)
{
    const VideoRate kNone{0, 1};
    auto samplesAt = [](double dRate) { return 8000.0 / dRate; };
    const struct {
        const char* szName;
        int nHeader;
        VideoRate stream;
        SoundClockMeasure sound;
        VideoRate rate;
        FrameRateSource source;
        double dDriftMsPerHour;
        double dDuration;
    } cases[] = {
        {"15 against 14.97 over 30 minutes", 15, kNone, {26946, 26945, samplesAt(14.97)}, {1497, 100},
         FrameRateSource::kAudio, 7214.4, 1800.0},
        {"15 against 15.03 over 30 minutes", 15, kNone, {27054, 27053, samplesAt(15.03)}, {1503, 100},
         FrameRateSource::kAudio, -7185.6, 1800.0},
        {"25 exact", 25, kNone, {45000, 44999, 320.0}, {25, 1}, FrameRateSource::kHeader, 0.0, 1800.0},
        {"0.2% drift over 10 s: 20 ms", 25, kNone, {250, 249, samplesAt(24.95)}, {25, 1}, FrameRateSource::kHeader,
         7214.4, 10.0},
        {"0.2% drift over a minute: 120 ms", 25, kNone, {1500, 1499, samplesAt(24.95)}, {499, 20},
         FrameRateSource::kAudio, 7214.4, 1500 / 24.95},
        {"sound that stops after 10 s of 30 minutes", 15, kNone, {27000, 150, samplesAt(14.97)}, {15, 1},
         FrameRateSource::kHeader, 7214.4, 1800.0},
        {"sound that stops after 10 of 30 minutes", 15, kNone, {27000, 9000, samplesAt(14.97)}, {1497, 100},
         FrameRateSource::kAudio, 7214.4, 27000 / 14.97},
        {"sound with gaps, their silence counted", 25, kNone, {2500, 2499, 320.0}, {25, 1},
         FrameRateSource::kHeader, 0.0, 100.0},
        {"no sound", 25, kNone, {2500, 0, 0.0}, {25, 1}, FrameRateSource::kHeader, 0.0, 100.0},
        {"sound over one frame only", 25, kNone, {2500, 0, 320.0}, {25, 1}, FrameRateSource::kHeader, 0.0, 100.0},
        {"nothing", 0, kNone, {250, 0, 0.0}, {25, 1}, FrameRateSource::kDefault, 0.0, 10.0},
        {"the sound's clock alone, common", 0, kNone, {120, 119, samplesAt(12.01)}, {12, 1}, FrameRateSource::kAudio,
         -2997.5, 10.0},
        {"the sound's clock alone, 14.97 over 30 minutes", 0, kNone, {26946, 26945, samplesAt(14.97)}, {1497, 100},
         FrameRateSource::kAudio, 0.0, 1800.0},
        {"the stream's rate, drifting", 0, {30000, 1001}, {53946, 53945, samplesAt(29.97 * 0.998)}, {2991, 100},
         FrameRateSource::kAudio, 0.0, 0.0},
        {"more than 5% apart: dropped frames, the header stays", 25, kNone, {1200, 1199, samplesAt(12)}, {25, 1},
         FrameRateSource::kHeader, 3600000.0 * (25.0 / 12 - 1), 48.0},
        {"3% apart: no drift, the header stays", 25, kNone, {1500, 1499, samplesAt(25.75)}, {25, 1},
         FrameRateSource::kHeader, 3600000.0 * (25.0 / 25.75 - 1), 60.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        const FrameRateDecision decision = DecideRecordingFrameRate(c.nHeader, c.stream, c.sound);
        EXPECT_EQ(decision.rate.nNum, c.rate.nNum);
        EXPECT_EQ(decision.rate.nDen, c.rate.nDen);
        EXPECT_EQ(decision.source, c.source);
        if (c.stream.nNum == 0) {
            EXPECT_NEAR(decision.dDriftMsPerHour, c.dDriftMsPerHour, 0.1);
        }
        if (c.dDuration > 0) {
            EXPECT_NEAR(decision.dDurationSeconds, c.dDuration, 1e-6);
        }
        EXPECT_EQ(decision.soundRate.nNum > 0, c.sound.dFrameSamples > 0 && c.sound.dSoundFrames >= 1);
    }
}

// A thousandth would part from the sound's clock by more than 5 ms over ten
// hours: the rate is kept finer; over a short recording a coarser one does.
TEST(DecideRecordingFrameRate, KeepsTheSoundsRateFinerThanAThousandthOverLongRecordings)
{
    const double dMeasured = 14.9703;
    const SoundClockMeasure sound{540000, 539999, 8000.0 / dMeasured};
    const FrameRateDecision decision = DecideRecordingFrameRate(15, {0, 1}, sound);
    EXPECT_EQ(decision.source, FrameRateSource::kAudio);
    EXPECT_EQ(decision.rate.nNum, 149703);
    EXPECT_EQ(decision.rate.nDen, 10000);
    EXPECT_NEAR(decision.dMeasuredRate, dMeasured, 1e-9);

    // Over 32 s the simplest rate within 5 ms of the measured one.
    const FrameRateDecision shortOne = DecideRecordingFrameRate(25, {0, 1}, {800, 799, 8000.0 / 25.1994});
    EXPECT_EQ(shortOne.rate.nNum, 126);
    EXPECT_EQ(shortOne.rate.nDen, 5);
}

} // namespace
