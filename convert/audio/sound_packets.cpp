#include "convert/audio/sound_packets.h"

#include "convert/stages/aac_encoder.h"

#include <algorithm>

extern "C" {
#include <libavutil/error.h>
}

void CSoundPackets::End(std::vector<CAudioEncoderPool::Packet> last)
{
    std::move(last.begin(), last.end(), std::back_inserter(m_untimed));
    m_bEnded = true;
}

std::int64_t CSoundPackets::PromisedUntil() const
{
    if (m_bEnded)
        return kAll;
    if (!StartKnown()) // no packet lies before the sound's start, less the encoder's delay
        return m_progress.nEarliestStart - (m_nDelayFrames - m_nLeadingFrames) * FrameSamples();
    return m_progress.nStart + (m_progress.nFramesPromised - m_nDelayFrames) * FrameSamples();
}

int CSoundPackets::Take(std::int64_t nUntil, std::vector<TimedSoundPacket>& packets)
{
    if (!StartKnown())
        return 0; // nothing is promised that there is
    if (!m_bEnded) {
        const std::int64_t nFrames = (nUntil - m_progress.nStart + FrameSamples() - 1) / FrameSamples() + m_nDelayFrames;
        m_nFailure = m_pool.TakeUntil(std::min(nFrames, m_progress.nFramesPromised), m_untimed, m_stop);
        if (m_nFailure != kAacEncodeOk)
            return AVERROR_EXTERNAL;
        if (m_stop.stop_requested())
            return AVERROR_EXIT;
    }
    Time(packets);
    return 0;
}

void CSoundPackets::Time(std::vector<TimedSoundPacket>& packets)
{
    // The encoders may have finished more than was promised at the progress
    // given: those packets are of sound already given to them, and only
    // the end of the sound cuts the last ones.
    const std::int64_t nStart = m_progress.nStart;
    const std::int64_t nSoundEnd = m_bEnded ? nStart + m_progress.nSamplesAdded : INT64_MAX / 2;
    for (CAudioEncoderPool::Packet& packet : m_untimed) {
        const std::optional<AacPacketTime> time
            = ConvertedPacketTime(packet.nFrame, FrameSamples(), m_nLeadingFrames, nStart, nSoundEnd);
        if (time)
            packets.push_back({std::move(packet.data), time->nPts, time->nDuration});
    }
    m_untimed.clear();
}
