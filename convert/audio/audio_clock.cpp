#include "convert/audio/audio_clock.h"

#include <algorithm>
#include <cmath>

namespace {

// Frames whose times were given out long ago are forgotten.
constexpr std::size_t kTimesKept = 4096;

} // namespace

void CAudioClock::AddAudio(std::int64_t nVideoOffset, std::int64_t nSamples)
{
    m_nSamples += nSamples;
    if (!m_steps.empty() && m_steps.back().first == nVideoOffset)
        m_steps.back().second = m_nSamples;
    else
        m_steps.emplace_back(nVideoOffset, m_nSamples);
}

void CAudioClock::AddFrame(std::int64_t nVideoOffset)
{
    // The samples of every packet that comes before the frame's first byte.
    while (!m_steps.empty() && m_steps.front().first <= nVideoOffset) {
        m_nSamplesBefore = m_steps.front().second;
        m_steps.pop_front();
    }
    if (m_nRunFrames > 0 && m_nSamplesBefore != m_nRunRaw)
        CloseRun(m_nSamplesBefore);
    m_nRunRaw = m_nSamplesBefore;
    ++m_nRunFrames;
}

// The frames of the run share one raw time: they are spread at their nominal
// length, closer where the next time comes sooner (a long packet), never
// into the gap that dropped frames leave.
void CAudioClock::CloseRun(std::int64_t nNextRaw)
{
    const double dStep = std::min(m_dFrameSamples, static_cast<double>(nNextRaw - m_nRunRaw) / m_nRunFrames);
    for (std::int64_t i = 0; i < m_nRunFrames; ++i) {
        std::int64_t nTime = m_nRunRaw + std::llround(static_cast<double>(i) * dStep);
        if (!m_times.empty())
            nTime = std::max(nTime, m_times.back() + 1);
        m_times.push_back(nTime);
    }
    m_nRunFrames = 0;
    while (m_times.size() > kTimesKept) {
        m_times.pop_front();
        ++m_nFirstTime;
    }
}

void CAudioClock::Finish()
{
    if (m_nRunFrames > 0)
        CloseRun(m_nRunRaw + std::llround(m_dFrameSamples * static_cast<double>(m_nRunFrames)));
}

std::optional<std::int64_t> CAudioClock::Time(std::int64_t nFrame) const
{
    const std::int64_t nIndex = nFrame - m_nFirstTime;
    if (nIndex < 0 || nIndex >= static_cast<std::int64_t>(m_times.size()))
        return std::nullopt;
    return m_times[static_cast<std::size_t>(nIndex)];
}
