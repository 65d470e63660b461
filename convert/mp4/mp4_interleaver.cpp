/*
 * Decides the order in which video samples and sound packets reach the output, one second of one
 * stream at a time. Each stream has the number of the second it writes next; Advance serves the
 * lower one, video on a tie, until it must wait. The limits let one stream pass the other when too
 * much piles up. Finish lifts the wait for more video and drains what is left.
 */
#include "convert/mp4/mp4_interleaver.h"

#include <algorithm>

namespace {

// Rounds down, where plain division cuts toward zero: -1/25 gives -1, not 0, so a decode time just
// before 0 falls in second -1. The 128-bit operands keep ticks times numerator from overflowing.
std::int64_t FloorDiv(__int128 nValue, __int128 nDivisor)
{
    __int128 nQuotient = nValue / nDivisor;
    if ((nValue % nDivisor != 0) && ((nValue < 0) != (nDivisor < 0)))
        --nQuotient;
    return static_cast<std::int64_t>(nQuotient);
}

// The first chunks: the encoder's delay puts the sound's first packet
// before time 0, and B-frames the first decode time.
constexpr std::int64_t kFirstSecond = -1;

} // namespace

CMp4Interleaver::CMp4Interleaver(IChunkOutput& output, ISoundSupply& sound, std::int64_t nTickNum,
                                 std::int64_t nTickDen, int nSoundRate, InterleaveLimits limits)
    : m_output(output), m_sound(sound), m_nTickNum(nTickNum), m_nTickDen(nTickDen), m_nSoundRate(nSoundRate),
      m_limits(limits)
{
}

std::int64_t CMp4Interleaver::VideoSecond(std::int64_t nDts) const
{
    return FloorDiv(static_cast<__int128>(nDts) * m_nTickNum, m_nTickDen);
}

std::int64_t CMp4Interleaver::SoundSecond(std::int64_t nPts) const { return FloorDiv(nPts, m_nSoundRate); }

int CMp4Interleaver::AddVideo(HeldVideoSample sample)
{
    if (!m_bStarted) {
        m_bStarted = true;
        // Both streams start at the same second, -1 or earlier: a first decode time of -50 at 1/25
        // starts them at -2.
        m_nVideoChunk = m_nSoundChunk = std::min(kFirstSecond, VideoSecond(sample.nDts));
    }
    m_nLastVideoSecond = VideoSecond(sample.nDts);
    m_nHeldBytes += static_cast<std::size_t>(sample.packet->size);
    m_video.push_back(std::move(sample));
    return Advance();
}

// Every sample of the second is in once a later one is, or the video ended.
bool CMp4Interleaver::VideoComplete(std::int64_t nSecond) const
{
    return m_bVideoEnded || m_nLastVideoSecond > nSecond;
}

int CMp4Interleaver::Advance()
{
    while (m_bStarted) {
        if (m_nVideoChunk <= m_nSoundChunk) {
            // Video has the lower or an equal second, so kNone here means both streams have ended.
            if (m_nVideoChunk == kNone)
                return 0;
            const bool bVideo = VideoComplete(m_nVideoChunk);
            if (!bVideo && !SoundFarAhead())
                return 0;
            if (int nStatus = bVideo ? WriteVideoChunk() : WriteSoundChunk(); nStatus < 0)
                return nStatus;
        } else if (SoundDue()) {
            if (int nStatus = WriteSoundChunk(); nStatus < 0)
                return nStatus;
        } else if (m_nHeldBytes > m_limits.nHardCap && VideoComplete(m_nVideoChunk)) {
            if (int nStatus = WriteVideoChunk(); nStatus < 0)
                return nStatus;
        } else {
            return 0;
        }
    }
    return 0;
}

// The sound chunk's turn has come: its packets are promised, and either
// more after them (the encoders have had time) or the video waiting is
// enough.
bool CMp4Interleaver::SoundDue() const
{
    const std::int64_t nPromised = m_sound.PromisedUntil();
    // At 8000 samples a second, chunk 2 ends at 24000. With a lag of 4000 it is due at a promise
    // of 28000, or already at 24000 when more than nSoftCap bytes of video wait.
    const std::int64_t nEnd = (m_nSoundChunk + 1) * m_nSoundRate;
    if (nPromised == ISoundSupply::kAll)
        return true;
    return nPromised >= nEnd && (nPromised - nEnd >= m_limits.nSoundLag || m_nHeldBytes > m_limits.nSoftCap);
}

// The encoders' packets would pile up behind video that lags far behind.
bool CMp4Interleaver::SoundFarAhead() const
{
    const std::int64_t nPromised = m_sound.PromisedUntil();
    // Sound that has ended isn't counted as ahead; its remaining chunks wait for the video as
    // usual.
    return nPromised != ISoundSupply::kAll && nPromised - (m_nSoundChunk + 1) * m_nSoundRate >= m_limits.nSoundAhead;
}

int CMp4Interleaver::WriteVideoChunk()
{
    std::size_t nEnd = m_nVideoFrom;
    while (nEnd < m_video.size() && VideoSecond(m_video[nEnd].nDts) <= m_nVideoChunk)
        ++nEnd;
    if (nEnd > m_nVideoFrom) {
        if (int nStatus = m_output.WriteVideoChunk(m_video.data() + m_nVideoFrom, nEnd - m_nVideoFrom); nStatus < 0)
            return nStatus;
    }
    for (std::size_t i = m_nVideoFrom; i < nEnd; ++i)
        m_nHeldBytes -= static_cast<std::size_t>(m_video[i].packet->size);
    m_nVideoFrom = nEnd;
    DropWrittenVideo();
    // Seconds without video are jumped over: after chunk 3, a next sample in second 7 makes 7 the
    // next chunk.
    if (m_nVideoFrom < m_video.size())
        m_nVideoChunk = std::max(m_nVideoChunk + 1, VideoSecond(m_video[m_nVideoFrom].nDts));
    else
        m_nVideoChunk = m_bVideoEnded ? kNone : m_nVideoChunk + 1;
    return 0;
}

// Erasing moves the samples still waiting, so it is put off until more than 256 and over half are
// written: 300 of 500 are dropped, 300 of 700 stay.
void CMp4Interleaver::DropWrittenVideo()
{
    if (m_nVideoFrom == m_video.size()) {
        m_video.clear();
        m_nVideoFrom = 0;
    } else if (m_nVideoFrom > 256 && m_nVideoFrom * 2 > m_video.size()) {
        m_video.erase(m_video.begin(), m_video.begin() + static_cast<std::ptrdiff_t>(m_nVideoFrom));
        m_nVideoFrom = 0;
    }
}

int CMp4Interleaver::WriteSoundChunk()
{
    const std::int64_t nEnd = (m_nSoundChunk + 1) * m_nSoundRate;
    if (int nStatus = m_sound.Take(nEnd, m_packets); nStatus < 0)
        return nStatus;
    // A packet belongs to the second it starts in: with nEnd 8000, one at 7168 lasting 1024 is
    // still included. Packets from nEnd on stay in m_packets for later chunks.
    std::size_t nLast = m_nPacketFrom;
    while (nLast < m_packets.size() && m_packets[nLast].nPts < nEnd)
        ++nLast;
    if (nLast > m_nPacketFrom) {
        if (int nStatus = m_output.WriteSoundChunk(m_packets.data() + m_nPacketFrom, nLast - m_nPacketFrom); nStatus < 0)
            return nStatus;
    }
    m_nPacketFrom = nLast;
    if (m_nPacketFrom == m_packets.size()) {
        m_packets.clear();
        m_nPacketFrom = 0;
    }
    if (!m_packets.empty()) {
        m_nSoundChunk = std::max(m_nSoundChunk + 1, SoundSecond(m_packets[m_nPacketFrom].nPts));
        return 0;
    }
    if (m_sound.PromisedUntil() == ISoundSupply::kAll) {
        // The end of the sound, unless packets are still on their way.
        if (int nStatus = m_sound.Take(ISoundSupply::kAll, m_packets); nStatus < 0)
            return nStatus;
        if (m_packets.empty()) {
            m_nSoundChunk = kNone;
            return 0;
        }
        m_nSoundChunk = std::max(m_nSoundChunk + 1, SoundSecond(m_packets.front().nPts));
        return 0;
    }
    ++m_nSoundChunk;
    return 0;
}

int CMp4Interleaver::Finish()
{
    if (!m_bStarted) {
        m_bStarted = true;
        // Without a video sample only sound is left to write, and kNone keeps the video's turn
        // from coming before it.
        m_nVideoChunk = kNone;
        m_nSoundChunk = kFirstSecond;
    }
    m_bVideoEnded = true;
    return Advance();
}
