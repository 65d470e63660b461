#include "convert/audio/sound_clock_fit.h"

// Welford's update: the sums about the running means, so that hours of
// frames (x in the millions, y in the billions) lose no precision.
void CSoundClockFit::Add(double dFrame, double dSamples)
{
    if (m_nPoints == 0)
        m_dFirstFrame = dFrame;
    m_dLastFrame = dFrame;
    ++m_nPoints;
    const double dCount = static_cast<double>(m_nPoints);
    const double dDx = dFrame - m_dMeanFrame;
    m_dMeanFrame += dDx / dCount;
    m_dMeanSamples += (dSamples - m_dMeanSamples) / dCount;
    m_dSxx += dDx * (dFrame - m_dMeanFrame);
    m_dSxy += dDx * (dSamples - m_dMeanSamples);
}

double CSoundClockFit::FrameSamples() const
{
    return m_nPoints >= 2 && m_dSxx > 0 ? m_dSxy / m_dSxx : 0.0;
}

double CSoundClockFit::SamplesAt(double dFrame, double dFallback) const
{
    const double dSlope = FrameSamples();
    return dSlope > 0 ? m_dMeanSamples + dSlope * (dFrame - m_dMeanFrame) : dFallback;
}
