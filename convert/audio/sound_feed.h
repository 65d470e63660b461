#pragma once
#include "convert/audio/audio_clock.h"
#include "convert/audio/audio_encoder_pool.h"
#include "convert/audio/sound_lapses.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

// The recording's audio packets on their way to the AAC encoders, as a
// conversion gives them: with the sound as the clock each packet goes at
// once, the silence of a lapse that the clock finds before it; timed by the
// header each packet waits until it is placed on the picture's clock, with
// silence where the sound lapsed. What the encoders get is then the same
// for every run, and so are their packets (the pool's segments do not
// depend on its workers).
class CSoundFeed {
public:
    // Returned when the stop token ended a wait for the encoders.
    static constexpr int kStopped = 0;

    // pClock: the sound is the clock (null: the header's timing, placed by
    // lapses, which must be told the frames and the rate).
    CSoundFeed(CAudioEncoderPool& pool, CAudioClock* pClock, CSoundLapses& lapses)
        : m_pool(pool), m_pClock(pClock), m_lapses(lapses)
    {
    }

    // An audio packet, at nVideoOffset of the video stream. kAacEncodeOk,
    // kStopped or an encoder's failure.
    int AddAlaw(std::int64_t nVideoOffset, const unsigned char* pCodes, std::size_t nCodes, std::stop_token stop);
    // The packets placed so far go to the encoders (header timing).
    int Place(std::stop_token stop);
    // What the encoders get (codes and the silence of lapses) goes to the
    // tap as well.
    void Tap(std::function<void(const unsigned char*, std::size_t)> tap) { m_tap = std::move(tap); }

private:
    int AddSound(const unsigned char* pCodes, std::size_t nCodes, std::stop_token stop);
    int AddSilence(std::int64_t nSamples, std::stop_token stop);

    CAudioEncoderPool& m_pool;
    CAudioClock* m_pClock;
    CSoundLapses& m_lapses;
    std::vector<unsigned char> m_heldCodes;
    std::size_t m_nHeldFrom = 0;
    std::function<void(const unsigned char*, std::size_t)> m_tap;
};

// FAAC's own delay: its packet n holds the sound of its input's frame n - 1.
constexpr std::int64_t kFaacDelayFrames = 1;

// Where a conversion puts the pool's packet nFrame on the sound's track, in
// samples of the picture's clock: packet n decodes to the sound from
// n - delay frames after its start (the delay: the leading silence and
// FAAC's own); the packet that holds the sound's end lasts up to it. None
// for the leading silence's packet and the encoder's padding after the end.
struct AacPacketTime {
    std::int64_t nPts = 0;
    std::int64_t nDuration = 0;
};
std::optional<AacPacketTime> ConvertedPacketTime(std::int64_t nFrame, std::int64_t nFrameSamples, std::int64_t nLeadingFrames,
                                                 std::int64_t nSoundStart, std::int64_t nSoundEnd);
