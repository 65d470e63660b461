#pragma once
#include "convert/audio/sound_clock_fit.h"
#include "convert/video/frame_rate_rule.h"

#include <cstdint>
#include <deque>
#include <vector>

// Where the recording's sound lapses, on the picture's clock. The device
// writes its sound in real time between the frames, so the sound written
// up to the end of a packet reaches at least the time of the frame the
// packet follows; when it stops writing for a while (a dropped audio
// buffer, a muted input), the samples written fall behind. Behind by more
// than kSoundLapseMs, the packet after the lapse starts at the time of that
// frame and the lapse is silence; every recorded sample stays, in its order.
// (A device clock that takes more frames than its rate says shows as short
// lapses too: the silence keeps the sound with its picture.)
//
// Packets are placed in the recording's order once the frame they follow is
// known (a frame that starts after them has come, or the end) and the frame
// rate is set (frame n at n / rate).
//
// Following the sound's clock, frame n is not at n / rate but where the
// steady rate of the sound against the frames puts it (a line through the
// points where the sound does not lapse, from the sound's start on), once
// that line parts from the rate's by more than kClockHeldMs over the frames
// it spans (and by less than kClockDrift, a drift of the device's clocks):
// a device whose sound runs 0.3% fast or slow against its picture then
// shows no lapse every minute, and a gap after an hour of drift has its
// own length. The line is kept, whether followed or not, for the
// rate the whole recording gives (MeasureSoundClock).

// How far the sound may fall behind the frame it follows before it counts
// as a lapse: more than a device's audio packets jitter, less than players
// let picture and sound part.
constexpr std::int64_t kSoundLapseMs = 100;
// How far the sound's line may part from the rate's before it is followed:
// well inside kSoundLapseMs, well over what a steady clock's jitter tilts it
// by.
constexpr std::int64_t kClockHeldMs = 20;

struct SoundLapse {
    std::int64_t nAt = 0;      // in samples (8000 a second) of the picture's clock: the sound resumes here
    std::int64_t nSamples = 0; // of silence before it
};

class CSoundLapses;
// The silence of every lapse placed so far: with the samples, the time the
// sound spans.
std::int64_t LapsedSamples(const CSoundLapses& lapses);
// The sound's steady rate against the frames, for the frame-rate decision
// over the whole recording (after Finish and the last TakePlaced).
SoundClockMeasure MeasureSoundClock(const CSoundLapses& lapses);

class CSoundLapses {
public:
    // A packet of nSamples at nVideoOffset of the video stream.
    void AddAudio(std::int64_t nVideoOffset, std::int64_t nSamples);
    // The next frame kept (decode order), starting at nVideoOffset.
    void AddFrame(std::int64_t nVideoOffset);
    // No more frames.
    void Finish();
    void SetFrameRate(const VideoRate& rate);
    bool FrameRateSet() const { return m_rate.nNum > 0; }
    // Judge against the sound's own clock rather than the rate alone.
    void FollowSoundClock() { m_bFollowClock = true; }

    // The next packet placed, in order: the silence in front of it (0 but
    // after a lapse) and its samples. False while the next one is not placed
    // yet.
    bool TakePlaced(std::int64_t& nSilenceBefore, std::int64_t& nSamples);

    // The time of the first packet's frame (where the sound starts), once
    // placed; -1 before.
    std::int64_t SoundStart() const { return m_nStart; }
    // The frame the first packet follows (its time at the rate decided at
    // the end is where the sound starts); 0 before it is placed.
    std::int64_t SoundStartFrame() const { return m_nStartFrame; }
    const std::vector<SoundLapse>& Lapses() const { return m_lapses; }
    // The line of the sound placed so far (samples after its start) against
    // the frames after its first one.
    CSoundClockFit SoundClock() const;
    // The frames added so far.
    std::int64_t Frames() const { return m_nFrames; }

private:
    struct Packet {
        std::int64_t nVideoOffset;
        std::int64_t nSamples;
        std::int64_t nFrame = -1; // the frame it follows, once known
    };
    std::int64_t FrameTime(std::int64_t nFrame) const;
    double RateFrameSamples() const;
    std::int64_t ClockTime(std::int64_t nFrame) const;
    void AddClockPoint(std::int64_t nFrame, bool bLapse);

    VideoRate m_rate{0, 1};
    std::deque<Packet> m_packets; // not yet taken
    std::size_t m_nResolved = 0;  // of m_packets, whose frame is known
    std::int64_t m_nFrames = 0;
    bool m_bFinished = false;
    std::int64_t m_nStart = -1;
    std::int64_t m_nStartFrame = 0;
    bool m_bFollowClock = false;
    // The line, and the point of the frame whose packets are being placed
    // (where the last of them ends); a frame with a lapse gives none.
    CSoundClockFit m_clock;
    std::int64_t m_nPointFrame = -1;
    std::int64_t m_nPointEnd = 0;
    bool m_bPointLapse = false;
    std::int64_t m_nPlayed = 0; // samples and silence placed after the start
    std::vector<SoundLapse> m_lapses;
};
