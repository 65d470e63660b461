#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

// The recording's own clock: the device writes its sound in real time
// between the frames, so the samples written before a frame tell when it
// was taken, to within one audio packet. Frames get their times from it, in
// samples: a least-squares line of those sample counts against the frame
// index over a window of frames around each frame (a steady clock with the
// jitter of the packets is a steady rate), so that frames rise at an even
// interval; the line breaks where the device dropped frames (their gap
// stays). Where the sound lapses the frames go on at their nominal length,
// and the sound after the lapse starts at the time of the frame it follows.
// A frame's time is known once the window after it has come.
class CAudioClock {
public:
    // dFrameSamples: a frame's nominal length in samples (8000 / rate).
    explicit CAudioClock(double dFrameSamples) : m_dFrameSamples(dFrameSamples) {}

    // An audio packet at nVideoOffset of the video stream, with nSamples,
    // while the frame after the last one added is in progress (a parser
    // tells a frame once the next one starts). Returns the samples of
    // silence that go before it where a lapse of the sound ends, else 0.
    std::int64_t AddAudio(std::int64_t nVideoOffset, std::int64_t nSamples);
    // The next frame in decode order, starting at nVideoOffset.
    void AddFrame(std::int64_t nVideoOffset);
    // No more frames: every time becomes known.
    void Finish();
    // The time of frame n (decode order), once known.
    std::optional<std::int64_t> Time(std::int64_t nFrame) const;
    double FrameSamples() const { return m_dFrameSamples; }
    void SetFrameSamples(double dFrameSamples) { m_dFrameSamples = dFrameSamples; }

private:
    double Raw(std::int64_t nFrame) const;
    double DropBefore(std::int64_t nFrame) const;
    bool BreaksBefore(std::int64_t nFrame) const;
    void TimeReady();
    std::int64_t FittedTime(std::int64_t nFrame) const;

    double m_dFrameSamples;
    std::deque<std::pair<std::int64_t, std::int64_t>> m_steps; // (video offset, samples before it)
    std::int64_t m_nSamples = 0;                                // with the silence of lapses
    std::int64_t m_nSamplesBefore = 0;                          // of the packets before the last frame
    std::int64_t m_nLargestPacket = 0;
    // Frames since the samples before them last rose, and whether that
    // stretch is a lapse of the sound (its silence given once).
    std::int64_t m_nFramesSinceSound = 0;
    bool m_bLapse = false;
    bool m_bSilenceGiven = false;
    std::deque<std::int64_t> m_raw; // samples before frames m_nFirstRaw on (a lapse's frames at their length)
    std::int64_t m_nFirstRaw = 0;
    std::deque<std::int64_t> m_times; // of frames m_nFirstTime on
    std::int64_t m_nFirstTime = 0;
    bool m_bFinished = false;
};
