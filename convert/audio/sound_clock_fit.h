#pragma once
#include <cstdint>

// The steady rate of the device's sound against its frames: a least-squares
// line of where the sound has got to (in samples, 8000 a second) against the
// frame it follows, over every point given. Device clocks drift against each
// other (a sound clock 0.3% fast against the picture's), so the sound's
// samples per frame are measured rather than taken from the header's rate.
// Points come in frame order; only running means and co-moments are kept,
// so memory stays the same over any length of recording.
class CSoundClockFit {
public:
    void Add(double dFrame, double dSamples);

    std::int64_t Points() const { return m_nPoints; }
    // The frames between the first point and the last.
    double FrameSpan() const { return m_dLastFrame - m_dFirstFrame; }
    // Samples per frame along the line; 0 before two frames apart are given.
    double FrameSamples() const;
    // Where the line puts the sound at dFrame; dFallback before there is a
    // line.
    double SamplesAt(double dFrame, double dFallback) const;

private:
    std::int64_t m_nPoints = 0;
    double m_dFirstFrame = 0;
    double m_dLastFrame = 0;
    double m_dMeanFrame = 0;
    double m_dMeanSamples = 0;
    double m_dSxx = 0; // co-moments about the means
    double m_dSxy = 0;
};
