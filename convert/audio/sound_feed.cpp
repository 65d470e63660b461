/*
 * Passes A-law sound to the encoder pool by one of two routes. With a clock, a packet goes on at
 * once, after any silence the clock reports. Without one, its codes wait in a buffer while the
 * lapse tracker holds its length, and Place drains both in step. Both routes end in AddSound, so
 * the tap sees silence and recorded codes in the order the encoders get them.
 */
#include "convert/audio/sound_feed.h"

#include "convert/stages/aac_encoder.h"
#include "convert/support/log.h"

#include <algorithm>

namespace {

constexpr int kSampleRate = 8000;
// The A-law code of the quietest sample, for the silence of a lapse.
constexpr unsigned char kAlawSilence = 0xD5;

} // namespace

int CSoundFeed::AddAlaw(std::int64_t nVideoOffset, const unsigned char* pCodes, std::size_t nCodes, std::stop_token stop)
{
    const auto nSamples = static_cast<std::int64_t>(nCodes);
    if (m_pClock != nullptr) {
        // A lapse of the sound ends: its time plays as silence.
        const std::int64_t nSilence = m_pClock->AddAudio(nVideoOffset, nSamples);
        if (nSilence > 0) {
            if (const int nResult = AddSilence(nSilence, stop); nResult != kAacEncodeOk)
                return nResult;
        }
        return AddSound(pCodes, nCodes, stop);
    }
    // The length given here and the codes appended below must agree: Place cuts the buffer by the
    // lengths that come back, in the same order.
    m_lapses.AddAudio(nVideoOffset, nSamples);
    m_heldCodes.insert(m_heldCodes.end(), pCodes, pCodes + nCodes);
    return Place(stop);
}

int CSoundFeed::AddSound(const unsigned char* pCodes, std::size_t nCodes, std::stop_token stop)
{
    if (m_tap)
        m_tap(pCodes, nCodes);
    if (!m_pool.AddAlaw(pCodes, nCodes, stop))
        return kStopped;
    return m_pool.Failure();
}

// A long lapse goes to the encoders a piece at a time.
int CSoundFeed::AddSilence(std::int64_t nSamples, std::stop_token stop)
{
    constexpr std::int64_t kPieceSamples = 64 * 1024;
    // nSamples must be positive, as both callers check: a negative count would turn into a huge
    // size here.
    const std::vector<unsigned char> piece(static_cast<std::size_t>(std::min(nSamples, kPieceSamples)), kAlawSilence);
    // 150,000 samples go as 65,536, 65,536 and 18,928; the last step takes nLeft below zero, which
    // ends the loop.
    for (std::int64_t nLeft = nSamples; nLeft > 0; nLeft -= kPieceSamples) {
        if (const int nResult = AddSound(piece.data(), static_cast<std::size_t>(std::min(nLeft, kPieceSamples)), stop);
            nResult != kAacEncodeOk)
            return nResult;
    }
    return kAacEncodeOk;
}

// The packets placed on the picture's clock go to the encoders, each lapse
// before them as silence.
int CSoundFeed::Place(std::stop_token stop)
{
    std::int64_t nSilence = 0;
    std::int64_t nPacketSamples = 0;
    while (m_lapses.TakePlaced(nSilence, nPacketSamples)) {
        if (nSilence > 0) {
            // TakePlaced records a lapse whenever it reports silence, so the last one belongs to
            // this packet.
            const SoundLapse& lapse = m_lapses.Lapses().back();
            CorvexLog(LogLevel::kInfo, "the sound lapses before %.3f s: %.3f s of silence\n",
                      static_cast<double>(lapse.nAt) / kSampleRate, static_cast<double>(lapse.nSamples) / kSampleRate);
            if (const int nResult = AddSilence(nSilence, stop); nResult != kAacEncodeOk)
                return nResult;
        }
        const auto nCodes = static_cast<std::size_t>(nPacketSamples);
        if (const int nResult = AddSound(m_heldCodes.data() + m_nHeldFrom, nCodes, stop); nResult != kAacEncodeOk)
            return nResult;
        m_nHeldFrom += nCodes;
    }
    // Erasing moves the codes still waiting to the front, so it is put off until none wait or more
    // than 65,536 are used up.
    if (m_nHeldFrom == m_heldCodes.size() || m_nHeldFrom > (1U << 16)) {
        m_heldCodes.erase(m_heldCodes.begin(), m_heldCodes.begin() + static_cast<std::ptrdiff_t>(m_nHeldFrom));
        m_nHeldFrom = 0;
    }
    return kAacEncodeOk;
}

std::optional<AacPacketTime> ConvertedPacketTime(std::int64_t nFrame, std::int64_t nFrameSamples, std::int64_t nLeadingFrames,
                                                 std::int64_t nSoundStart, std::int64_t nSoundEnd)
{
    // With 1024-sample frames, one leading frame and sound from 8000 to 9500, packet 2 lands at
    // 8000, packet 3 at 9024 lasting 476, and packet 4, at 10048, is dropped.
    const std::int64_t nPts = nSoundStart + (nFrame - kFaacDelayFrames - nLeadingFrames) * nFrameSamples;
    if (nFrame < nLeadingFrames || nPts >= nSoundEnd)
        return std::nullopt;
    return AacPacketTime{nPts, std::min(nFrameSamples, nSoundEnd - nPts)};
}
