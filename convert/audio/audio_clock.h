#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

// The recording's own clock: the device writes its sound in real time
// between the frames, so the samples written before a frame tell when it
// was taken, to within one audio packet. Frames get their times from it, in
// samples: rising, spread evenly where several frames share one packet's
// time, and with a gap where the device dropped frames.
class CAudioClock {
public:
    // dFrameSamples: a frame's nominal length in samples (8000 / rate).
    explicit CAudioClock(double dFrameSamples) : m_dFrameSamples(dFrameSamples) {}

    // An audio packet at nVideoOffset of the video stream, with nSamples.
    void AddAudio(std::int64_t nVideoOffset, std::int64_t nSamples);
    // The next frame in decode order, starting at nVideoOffset.
    void AddFrame(std::int64_t nVideoOffset);
    // No more frames: every time becomes known.
    void Finish();
    // The time of frame n (decode order), once known.
    std::optional<std::int64_t> Time(std::int64_t nFrame) const;
    double FrameSamples() const { return m_dFrameSamples; }
    void SetFrameSamples(double dFrameSamples) { m_dFrameSamples = dFrameSamples; }

private:
    void CloseRun(std::int64_t nNextRaw);

    double m_dFrameSamples;
    std::deque<std::pair<std::int64_t, std::int64_t>> m_steps; // (video offset, samples before it)
    std::int64_t m_nSamples = 0;
    std::int64_t m_nSamplesBefore = 0; // of the packets before the last frame
    std::deque<std::int64_t> m_times;                           // of frames m_nFirstTime on
    std::int64_t m_nFirstTime = 0;
    // Frames whose raw time equals m_nRunRaw and that wait for the next one.
    std::int64_t m_nRunRaw = -1;
    std::int64_t m_nRunFrames = 0;
};
