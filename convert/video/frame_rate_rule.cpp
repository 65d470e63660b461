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
    constexpr double kTolerance = 0.05;
    if (nHeaderFrameRate == 0 || audioClockRate.nNum <= 0)
        return false;
    return std::abs(audioClockRate.Value() / nHeaderFrameRate - 1.0) > kTolerance;
}
