#include "convert/video/frame_rate_rule.h"

#include <cmath>
#include <numeric>

const char* FrameRateSourceName(FrameRateSource source)
{
    switch (source) {
    case FrameRateSource::kHeader: return "header";
    case FrameRateSource::kStream: return "stream";
    case FrameRateSource::kAudio: return "audio";
    case FrameRateSource::kDefault: return "default";
    }
    return "default";
}

// A common rate stands for the measured one when it is within 1% of it and
// the two part by no more than kDriftThatMatters over the recording (and a
// frame for the counts' own uncertainty); otherwise the measured rate is kept
// to the thousandth of a frame, reduced (14.97 as 1497/100), so that a long
// recording's picture and sound do not drift apart.
VideoRate FrameRateFromSound(std::int64_t nFrames, std::int64_t nSamples)
{
    static constexpr VideoRate kCommonRates[] = {{5, 1},  {6, 1},  {8, 1},  {10, 1},         {12, 1},
                                                 {15, 1}, {20, 1}, {24, 1}, {25, 1},         {30, 1},
                                                 {25, 2}, {24000, 1001},    {30000, 1001}};
    constexpr double kSnapTolerance = 0.01;
    constexpr double kDriftThatMatters = 0.040;
    constexpr double kSampleRate = 8000;
    if (nSamples <= 0 || nFrames <= 1)
        return {0, 1};
    const double dSeconds = static_cast<double>(nSamples) / kSampleRate;
    const double dRate = static_cast<double>(nFrames) / dSeconds;
    for (const VideoRate& rate : kCommonRates) {
        const double dDrift = std::abs(static_cast<double>(nFrames) / rate.Value() - dSeconds);
        if (std::abs(dRate / rate.Value() - 1.0) <= kSnapTolerance
            && dDrift <= kDriftThatMatters + 1.0 / rate.Value() + 1e-9)
            return rate;
    }
    const long nThousandths = std::lround(dRate * 1000);
    const long nDivisor = std::gcd(nThousandths, 1000L);
    return {static_cast<int>(nThousandths / nDivisor), static_cast<int>(1000 / nDivisor)};
}

double SoundDriftMsPerHour(const VideoRate& usedRate, const VideoRate& audioClockRate)
{
    if (usedRate.nNum <= 0 || audioClockRate.nNum <= 0)
        return 0.0;
    return 3600.0 * 1000.0 * (usedRate.Value() / audioClockRate.Value() - 1.0);
}

ChosenFrameRate ChooseFrameRate(int nHeaderFrameRate, const VideoRate& streamRate, const VideoRate& audioClockRate)
{
    constexpr VideoRate kDefaultRate{25, 1};
    if (nHeaderFrameRate != 0)
        return {{nHeaderFrameRate, 1}, FrameRateSource::kHeader};
    if (streamRate.nNum > 0)
        return {streamRate, FrameRateSource::kStream};
    if (audioClockRate.nNum > 0)
        return {audioClockRate, FrameRateSource::kAudio};
    return {kDefaultRate, FrameRateSource::kDefault};
}

bool SoundContradictsHeaderRate(int nHeaderFrameRate, const VideoRate& audioClockRate)
{
    if (nHeaderFrameRate == 0 || audioClockRate.nNum <= 0)
        return false;
    return std::abs(audioClockRate.Value() / nHeaderFrameRate - 1.0) > kRateContradiction;
}

namespace {

constexpr double kDriftThatMatters = 0.040;
constexpr double kExactEnough = 0.005;

// How far frames shown at dRate part from those at dOther over nFrames, in
// seconds.
double PartingSeconds(double dFrames, double dRate, double dOther)
{
    return std::abs(dFrames / dRate - dFrames / dOther);
}

bool RateHolds(double dFrames, const VideoRate& rate, double dMeasured)
{
    return PartingSeconds(dFrames, rate.Value(), dMeasured) <= kDriftThatMatters + 1.0 / rate.Value() + 1e-9;
}

// The simplest of the rates in tenths, hundredths, ... that parts from the
// measured one by no more than kExactEnough over the frames (14.97 as
// 1497/100); reduced.
VideoRate ExactRate(double dRate, double dFrames)
{
    std::int64_t nDen = 1;
    while (nDen < 1000000
           && PartingSeconds(dFrames, std::round(dRate * nDen) / static_cast<double>(nDen), dRate) > kExactEnough)
        nDen *= 10;
    const auto nNum = static_cast<std::int64_t>(std::llround(dRate * static_cast<double>(nDen)));
    const std::int64_t nDivisor = std::gcd(nNum, nDen);
    return {static_cast<int>(nNum / nDivisor), static_cast<int>(nDen / nDivisor)};
}

// The common rate the sound's clock cannot be told from, else its exact
// rate.
VideoRate SoundRate(double dRate, double dFrames)
{
    static constexpr VideoRate kCommonRates[] = {{5, 1},  {6, 1},  {8, 1},  {10, 1},         {12, 1},
                                                 {15, 1}, {20, 1}, {24, 1}, {25, 1},         {30, 1},
                                                 {25, 2}, {24000, 1001},    {30000, 1001}};
    constexpr double kSnapTolerance = 0.01;
    for (const VideoRate& rate : kCommonRates) {
        if (std::abs(dRate / rate.Value() - 1.0) <= kSnapTolerance && RateHolds(dFrames, rate, dRate))
            return rate;
    }
    return ExactRate(dRate, dFrames);
}

} // namespace

FrameRateDecision DecideRecordingFrameRate(int nHeaderFrameRate, const VideoRate& streamRate,
                                           const SoundClockMeasure& sound)
{
    constexpr double kSampleRate = 8000;
    FrameRateDecision decision;
    const bool bSound = sound.dFrameSamples > 0 && sound.dSoundFrames >= 1;
    if (bSound) {
        decision.dMeasuredRate = kSampleRate / sound.dFrameSamples;
        decision.soundRate = SoundRate(decision.dMeasuredRate, sound.dSoundFrames);
    }
    const ChosenFrameRate nominal = ChooseFrameRate(nHeaderFrameRate, streamRate, decision.soundRate);
    decision.rate = nominal.rate;
    decision.source = nominal.source;
    const bool bNominal = nominal.source == FrameRateSource::kHeader || nominal.source == FrameRateSource::kStream;
    if (bSound && bNominal) {
        const double dApart = std::abs(decision.dMeasuredRate / nominal.rate.Value() - 1.0);
        if (dApart <= kClockDrift && !RateHolds(sound.dSoundFrames, nominal.rate, decision.dMeasuredRate)) {
            decision.rate = decision.soundRate;
            decision.source = FrameRateSource::kAudio;
        }
    }
    if (bSound)
        decision.dDriftMsPerHour = 3600.0 * 1000.0 * (nominal.rate.Value() / decision.dMeasuredRate - 1.0);
    decision.dDurationSeconds = static_cast<double>(sound.nFrames) / decision.rate.Value();
    return decision;
}

std::int64_t FrameTimeInSamples(std::int64_t nFrame, const VideoRate& rate)
{
    constexpr double kSampleRate = 8000;
    return std::llround(static_cast<double>(nFrame) * kSampleRate * rate.nDen / rate.nNum);
}
