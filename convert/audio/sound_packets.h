#pragma once
#include "convert/audio/audio_encoder_pool.h"
#include "convert/audio/sound_feed.h"
#include "convert/mp4/mp4_interleaver.h"
#include "convert/stages/aac_encoder.h"

#include <cstdint>
#include <stop_token>
#include <vector>

// The encoders' AAC packets as the MP4 file's sound, each with its time on
// the picture's clock (ConvertedPacketTime): the packets of the
// nLeadingFrames of silence in front of the sound and the encoder's padding
// after it are left out.
class CSoundPackets : public ISoundSupply {
public:
    CSoundPackets(CAudioEncoderPool& pool, std::int64_t nLeadingFrames, std::stop_token stop)
        : m_pool(pool), m_nDelayFrames(kFaacDelayFrames + nLeadingFrames), m_nLeadingFrames(nLeadingFrames),
          m_stop(std::move(stop))
    {
    }

    // The sound starts at nStart samples of the picture's clock.
    void SetStart(std::int64_t nStart) { m_nStart = nStart; }
    bool StartKnown() const { return m_nStart != kUnknown; }
    std::int64_t Start() const { return m_nStart; }
    // While the start is unknown: the sound cannot start before nSamples.
    void SetEarliestStart(std::int64_t nSamples) { m_nEarliestStart = nSamples; }
    // The sound has ended; the encoders' last packets.
    void End(std::vector<CAudioEncoderPool::Packet> last);

    std::int64_t PromisedUntil() const override;
    int Take(std::int64_t nUntil, std::vector<TimedSoundPacket>& packets) override;
    // The encoders' failure that ended a Take, kAacEncodeOk while none.
    int Failure() const { return m_nFailure; }

private:
    static constexpr std::int64_t kUnknown = INT64_MIN;
    std::int64_t FrameSamples() const { return static_cast<std::int64_t>(m_pool.FrameSamples()); }
    void Time(std::vector<TimedSoundPacket>& packets);

    CAudioEncoderPool& m_pool;
    std::int64_t m_nDelayFrames;
    std::int64_t m_nLeadingFrames;
    std::stop_token m_stop;
    std::int64_t m_nStart = kUnknown;
    std::int64_t m_nEarliestStart = 0;
    bool m_bEnded = false;
    std::vector<CAudioEncoderPool::Packet> m_untimed;
    int m_nFailure = kAacEncodeOk;
};
