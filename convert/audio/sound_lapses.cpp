#include "convert/audio/sound_lapses.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::int64_t kSampleRate = 8000;
constexpr std::int64_t kLapseSamples = kSoundLapseMs * kSampleRate / 1000;
constexpr double kClockHeldSamples = kClockHeldMs * kSampleRate / 1000;

} // namespace

void CSoundLapses::AddAudio(std::int64_t nVideoOffset, std::int64_t nSamples)
{
    if (nSamples <= 0)
        return;
    m_packets.push_back({nVideoOffset, nSamples});
    if (m_bFinished) {
        m_packets.back().nFrame = std::max<std::int64_t>(0, m_nFrames - 1);
        ++m_nResolved;
    }
}

// A packet follows the last frame that starts before it (frame 0 when none
// does).
void CSoundLapses::AddFrame(std::int64_t nVideoOffset)
{
    while (m_nResolved < m_packets.size() && m_packets[m_nResolved].nVideoOffset <= nVideoOffset)
        m_packets[m_nResolved++].nFrame = std::max<std::int64_t>(0, m_nFrames - 1);
    ++m_nFrames;
}

void CSoundLapses::Finish()
{
    m_bFinished = true;
    while (m_nResolved < m_packets.size())
        m_packets[m_nResolved++].nFrame = std::max<std::int64_t>(0, m_nFrames - 1);
}

void CSoundLapses::SetFrameRate(const VideoRate& rate)
{
    if (rate.nNum > 0 && rate.nDen > 0)
        m_rate = rate;
}

std::int64_t CSoundLapses::FrameTime(std::int64_t nFrame) const
{
    return FrameTimeInSamples(nFrame, m_rate);
}

double CSoundLapses::RateFrameSamples() const
{
    return static_cast<double>(kSampleRate) * m_rate.nDen / m_rate.nNum;
}

// The rate's time of the frame, or, following the sound's clock and once its
// line has parted from the rate's, the line's from the sound's start.
std::int64_t CSoundLapses::ClockTime(std::int64_t nFrame) const
{
    const double dRateSamples = RateFrameSamples();
    const double dLineSamples = m_clock.FrameSamples();
    const bool bFollow = m_bFollowClock && dLineSamples > 0
        && std::abs(dRateSamples / dLineSamples - 1.0) <= kClockDrift
        && std::abs(dLineSamples - dRateSamples) * m_clock.FrameSpan() > kClockHeldSamples;
    if (!bFollow)
        return FrameTime(nFrame);
    return m_nStart + std::llround(dLineSamples * static_cast<double>(nFrame - m_nStartFrame));
}

namespace {

// A point further from the line than a lapse counts as one at that distance
// (sound held back and written in a burst, the rest of the sound after the
// last frame): it pulls the line no more than a lapse's jitter would.
void AddClipped(CSoundClockFit& clock, double dFrame, double dSamples)
{
    constexpr std::int64_t kFramesBeforeClipping = 16;
    if (clock.Points() >= kFramesBeforeClipping) {
        const double dLine = clock.SamplesAt(dFrame, dSamples);
        dSamples = std::clamp(dSamples, dLine - kLapseSamples, dLine + kLapseSamples);
    }
    clock.Add(dFrame, dSamples);
}

} // namespace

// A frame's point is where the sound placed after it ends, once the packets
// after it are all placed.
void CSoundLapses::AddClockPoint(std::int64_t nFrame, bool bLapse)
{
    if (nFrame != m_nPointFrame) {
        if (m_nPointFrame >= 0 && !m_bPointLapse)
            AddClipped(m_clock, static_cast<double>(m_nPointFrame - m_nStartFrame), static_cast<double>(m_nPointEnd));
        m_nPointFrame = nFrame;
        m_bPointLapse = false;
    }
    m_bPointLapse = m_bPointLapse || bLapse;
    m_nPointEnd = m_nPlayed;
}

CSoundClockFit CSoundLapses::SoundClock() const
{
    CSoundClockFit clock = m_clock;
    if (m_nPointFrame >= 0 && !m_bPointLapse)
        AddClipped(clock, static_cast<double>(m_nPointFrame - m_nStartFrame), static_cast<double>(m_nPointEnd));
    return clock;
}

bool CSoundLapses::TakePlaced(std::int64_t& nSilenceBefore, std::int64_t& nSamples)
{
    if (m_nResolved == 0 || !FrameRateSet())
        return false;
    const Packet packet = m_packets.front();
    m_packets.pop_front();
    --m_nResolved;
    nSilenceBefore = 0;
    nSamples = packet.nSamples;
    // Lapsed when the sound falls behind even with the packet: a device
    // whose packets hold the sound just before the frame is no lapse. The
    // packet after a lapse starts at its frame's time.
    const std::int64_t nPlaced = m_nStart + m_nPlayed;
    if (m_nStart < 0) {
        m_nStart = FrameTime(packet.nFrame);
        m_nStartFrame = packet.nFrame;
    } else if (const std::int64_t nFrameTime = ClockTime(packet.nFrame);
               nFrameTime - (nPlaced + packet.nSamples) > kLapseSamples) {
        nSilenceBefore = nFrameTime - nPlaced;
        m_lapses.push_back({nFrameTime, nSilenceBefore});
    }
    m_nPlayed += nSilenceBefore + packet.nSamples;
    AddClockPoint(packet.nFrame, nSilenceBefore > 0);
    return true;
}

std::int64_t LapsedSamples(const CSoundLapses& lapses)
{
    std::int64_t nSamples = 0;
    for (const SoundLapse& lapse : lapses.Lapses())
        nSamples += lapse.nSamples;
    return nSamples;
}

SoundClockMeasure MeasureSoundClock(const CSoundLapses& lapses)
{
    const CSoundClockFit clock = lapses.SoundClock();
    return {.nFrames = lapses.Frames(), .dSoundFrames = clock.FrameSpan(), .dFrameSamples = clock.FrameSamples()};
}
