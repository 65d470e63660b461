#include "convert/audio/audio_clock.h"

#include <algorithm>
#include <cmath>

namespace {

// Frames whose times were given out long ago are forgotten.
constexpr std::size_t kTimesKept = 4096;
// The fit's window: this many frames either side of the frame.
constexpr std::int64_t kFitReach = 8;
// A drop of frames is told by the mean of this many frames on either side.
constexpr std::int64_t kDropSpan = 4;
// A frame's time is known once this many frames after it have come.
constexpr std::int64_t kLookAhead = kFitReach + 2 * kDropSpan;
// The sound lapses where the frames since it last rose outlast the largest
// packet by more than this (100 ms).
constexpr std::int64_t kLapseSamples = 800;

} // namespace

std::int64_t CAudioClock::AddAudio(std::int64_t nVideoOffset, std::int64_t nSamples)
{
    std::int64_t nSilence = 0;
    if (m_bLapse && !m_bSilenceGiven && !m_raw.empty()) {
        // The sound after the lapse starts at the time of the frame it
        // follows: the one in progress, after the last one added.
        nSilence = std::max<std::int64_t>(0, m_raw.back() + std::llround(m_dFrameSamples) - m_nSamples);
        m_bSilenceGiven = true;
    }
    m_nSamples += nSilence + nSamples;
    m_nLargestPacket = std::max(m_nLargestPacket, nSamples);
    if (!m_steps.empty() && m_steps.back().first == nVideoOffset)
        m_steps.back().second = m_nSamples;
    else
        m_steps.emplace_back(nVideoOffset, m_nSamples);
    return nSilence;
}

void CAudioClock::AddFrame(std::int64_t nVideoOffset)
{
    // The samples of every packet that comes before the frame's first byte.
    const std::int64_t nBefore = m_nSamplesBefore;
    while (!m_steps.empty() && m_steps.front().first <= nVideoOffset) {
        m_nSamplesBefore = m_steps.front().second;
        m_steps.pop_front();
    }
    const auto nLength = static_cast<std::int64_t>(std::llround(m_dFrameSamples));
    if (m_raw.empty()) {
        m_raw.push_back(m_nSamplesBefore);
        m_nFramesSinceSound = 1;
        TimeReady();
        return;
    }
    const std::int64_t nPrevious = m_raw.back();
    if (m_bLapse) {
        // Until the first frame after the sound that ends the lapse.
        if (m_bSilenceGiven && m_nSamplesBefore > nBefore) {
            m_bLapse = false;
            m_nFramesSinceSound = 1;
            m_raw.push_back(m_nSamplesBefore);
        } else {
            m_raw.push_back(nPrevious + nLength);
        }
        TimeReady();
        return;
    }
    m_nFramesSinceSound = m_nSamplesBefore > nBefore ? 1 : m_nFramesSinceSound + 1;
    m_raw.push_back(m_nSamplesBefore);
    if (static_cast<double>(m_nFramesSinceSound) * m_dFrameSamples > static_cast<double>(m_nLargestPacket + kLapseSamples)) {
        // A lapse: the frames since the sound stopped rising, those not yet
        // timed, go on at their length from the first of them.
        m_bLapse = true;
        m_bSilenceGiven = false;
        const std::int64_t nEnd = m_nFirstRaw + static_cast<std::int64_t>(m_raw.size());
        const std::int64_t nFrom = std::max(nEnd - m_nFramesSinceSound, m_nFirstTime + static_cast<std::int64_t>(m_times.size()));
        for (std::int64_t n = std::max(nFrom, m_nFirstRaw + 1); n < nEnd; ++n)
            m_raw[static_cast<std::size_t>(n - m_nFirstRaw)] = m_raw[static_cast<std::size_t>(n - 1 - m_nFirstRaw)] + nLength;
    }
    TimeReady();
}

double CAudioClock::Raw(std::int64_t nFrame) const
{
    return static_cast<double>(m_raw[static_cast<std::size_t>(nFrame - m_nFirstRaw)]);
}

// Dropped frames: the frames from nFrame on lie later than those before it
// foretell, on the mean of a few frames either side, in frames (0 without
// a drop, 1 a frame dropped).
double CAudioClock::DropBefore(std::int64_t nFrame) const
{
    const std::int64_t nEnd = m_nFirstRaw + static_cast<std::int64_t>(m_raw.size());
    if (nFrame <= m_nFirstRaw || nFrame >= nEnd || Raw(nFrame) - Raw(nFrame - 1) <= m_dFrameSamples)
        return 0;
    const std::int64_t nSpan = std::min({kDropSpan, nFrame - m_nFirstRaw, nEnd - nFrame});
    double dBefore = 0;
    double dAfter = 0;
    for (std::int64_t i = 0; i < nSpan; ++i) {
        dBefore += Raw(nFrame - 1 - i) + static_cast<double>(i) * m_dFrameSamples;
        dAfter += Raw(nFrame + i) - static_cast<double>(i + 1) * m_dFrameSamples;
    }
    return (dAfter - dBefore) / static_cast<double>(nSpan) / m_dFrameSamples;
}

// A gap of more than one and a half frame intervals: the drop is told at
// the frame where it shows most.
bool CAudioClock::BreaksBefore(std::int64_t nFrame) const
{
    const double dDrop = DropBefore(nFrame);
    if (dDrop <= 0.5)
        return false;
    for (std::int64_t n = nFrame - kDropSpan; n <= nFrame + kDropSpan; ++n) {
        const double dOther = n == nFrame ? 0 : DropBefore(n);
        if (dOther > dDrop || (dOther == dDrop && n < nFrame))
            return false;
    }
    return true;
}

// The least-squares line over the window around the frame, within the
// stretch between drops.
std::int64_t CAudioClock::FittedTime(std::int64_t nFrame) const
{
    const std::int64_t nEnd = m_nFirstRaw + static_cast<std::int64_t>(m_raw.size());
    std::int64_t nLow = std::max(m_nFirstRaw, nFrame - kFitReach);
    for (std::int64_t n = nFrame; n > nLow; --n) {
        if (BreaksBefore(n)) {
            nLow = n;
            break;
        }
    }
    std::int64_t nHigh = std::min(nEnd - 1, nFrame + kFitReach);
    for (std::int64_t n = nFrame + 1; n <= nHigh; ++n) {
        if (BreaksBefore(n)) {
            nHigh = n - 1;
            break;
        }
    }
    const double dCount = static_cast<double>(nHigh - nLow + 1);
    double dMeanX = 0;
    double dMeanY = 0;
    for (std::int64_t n = nLow; n <= nHigh; ++n) {
        dMeanX += static_cast<double>(n - nFrame);
        dMeanY += Raw(n);
    }
    dMeanX /= dCount;
    dMeanY /= dCount;
    double dSxx = 0;
    double dSxy = 0;
    for (std::int64_t n = nLow; n <= nHigh; ++n) {
        const double dX = static_cast<double>(n - nFrame) - dMeanX;
        dSxx += dX * dX;
        dSxy += dX * (Raw(n) - dMeanY);
    }
    const double dSlope = dSxx > 0 ? dSxy / dSxx : m_dFrameSamples;
    return std::max<std::int64_t>(0, std::llround(dMeanY - dSlope * dMeanX));
}

// Times every frame whose window has come; they rise strictly.
void CAudioClock::TimeReady()
{
    const std::int64_t nEnd = m_nFirstRaw + static_cast<std::int64_t>(m_raw.size());
    std::int64_t nNext = m_nFirstTime + static_cast<std::int64_t>(m_times.size());
    while (nNext < nEnd && (m_bFinished || nNext + kLookAhead < nEnd)) {
        std::int64_t nTime = FittedTime(nNext);
        if (!m_times.empty())
            nTime = std::max(nTime, m_times.back() + 1);
        m_times.push_back(nTime);
        ++nNext;
    }
    while (m_times.size() > kTimesKept) {
        m_times.pop_front();
        ++m_nFirstTime;
    }
    // The frames before the oldest window are no longer needed.
    while (m_nFirstRaw + 2 * kLookAhead < nNext && m_raw.size() > 1) {
        m_raw.pop_front();
        ++m_nFirstRaw;
    }
}

void CAudioClock::Finish()
{
    m_bFinished = true;
    TimeReady();
}

std::optional<std::int64_t> CAudioClock::Time(std::int64_t nFrame) const
{
    const std::int64_t nIndex = nFrame - m_nFirstTime;
    if (nIndex < 0 || nIndex >= static_cast<std::int64_t>(m_times.size()))
        return std::nullopt;
    return m_times[static_cast<std::size_t>(nIndex)];
}
