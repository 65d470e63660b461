#include "convert/video/frame_rate_rule.h"

#include <cmath>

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

VideoRate FrameRateFromSound(std::int64_t nFrames, std::int64_t nSamples)
{
    static constexpr VideoRate kCommonRates[] = {{5, 1},  {6, 1},  {8, 1},  {10, 1},         {12, 1},
                                                 {15, 1}, {20, 1}, {24, 1}, {25, 1},         {30, 1},
                                                 {25, 2}, {24000, 1001},    {30000, 1001}};
    constexpr double kSnapTolerance = 0.01;
    constexpr double kSampleRate = 8000;
    if (nSamples <= 0 || nFrames <= 1)
        return {0, 1};
    const double dRate = static_cast<double>(nFrames) * kSampleRate / static_cast<double>(nSamples);
    for (const VideoRate& rate : kCommonRates) {
        if (std::abs(dRate / rate.Value() - 1.0) <= kSnapTolerance)
            return rate;
    }
    return {static_cast<int>(std::lround(dRate * 1000)), 1000};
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
