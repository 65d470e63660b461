#pragma once
#include "convert/audio/audio_encoder_pool.h"
#include "convert/audio/sound_feed.h"
#include "convert/mp4/mp4_interleaver.h"
#include "convert/stages/aac_encoder.h"

#include <cstdint>
#include <stop_token>
#include <vector>

// What the sound had come to at a moment of the recording: the encoders'
// frames promised and the samples given to them, and where the sound starts
// on the picture's clock (or, while that is unknown, the earliest it can).
struct SoundProgress {
    static constexpr std::int64_t kUnknown = INT64_MIN;
    std::int64_t nFramesPromised = 0;
    std::int64_t nSamplesAdded = 0;
    std::int64_t nStart = kUnknown;
    std::int64_t nEarliestStart = 0;
    bool operator==(const SoundProgress&) const = default;
};

// The encoders' AAC packets as the MP4 file's sound, each with its time on
// the picture's clock (ConvertedPacketTime): the packets of the
// nLeadingFrames of silence in front of the sound and the encoder's padding
// after it are left out. What is promised follows the last progress given
// (SetProgress), not the encoders' pool as it is now, so that the layout
// depends on the recording's order alone, on whatever thread it is made.
class CSoundPackets : public ISoundSupply {
public:
    CSoundPackets(CAudioEncoderPool& pool, std::int64_t nLeadingFrames, std::stop_token stop)
        : m_pool(pool), m_nDelayFrames(kFaacDelayFrames + nLeadingFrames), m_nLeadingFrames(nLeadingFrames),
          m_stop(std::move(stop))
    {
    }

    void SetProgress(const SoundProgress& progress) { m_progress = progress; }
    bool StartKnown() const { return m_progress.nStart != kUnknown; }
    // The sound has ended; the encoders' last packets.
    void End(std::vector<CAudioEncoderPool::Packet> last);

    std::int64_t PromisedUntil() const override;
    int Take(std::int64_t nUntil, std::vector<TimedSoundPacket>& packets) override;
    // The encoders' failure that ended a Take, kAacEncodeOk while none.
    int Failure() const { return m_nFailure; }

private:
    static constexpr std::int64_t kUnknown = SoundProgress::kUnknown;
    std::int64_t FrameSamples() const { return static_cast<std::int64_t>(m_pool.FrameSamples()); }
    void Time(std::vector<TimedSoundPacket>& packets);

    CAudioEncoderPool& m_pool;
    std::int64_t m_nDelayFrames;
    std::int64_t m_nLeadingFrames;
    std::stop_token m_stop;
    SoundProgress m_progress;
    bool m_bEnded = false;
    std::vector<CAudioEncoderPool::Packet> m_untimed;
    int m_nFailure = kAacEncodeOk;
};
