// The MP4 file's layout: chunks of at most a second, video and sound
// alternating by media time, the same layout whatever the encoders' pace,
// and the video held back only within its cap.
#include "convert/mp4/mp4_interleaver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 8000;
constexpr std::int64_t kPacket = 1024;
constexpr std::int64_t kNever = std::int64_t{1} << 40;

struct Chunk {
    bool bVideo = false;
    std::int64_t nFirst = 0; // in seconds * 1000
    std::int64_t nLast = 0;
    std::size_t nCount = 0;
    bool operator==(const Chunk&) const = default;
};

class CRecordedOutput : public IChunkOutput {
public:
    int WriteVideoChunk(const HeldVideoSample* pSamples, std::size_t nSamples) override
    {
        chunks.push_back({true, pSamples[0].nDts * 40, pSamples[nSamples - 1].nDts * 40, nSamples});
        return 0;
    }
    int WriteSoundChunk(const TimedSoundPacket* pPackets, std::size_t nPackets) override
    {
        chunks.push_back({false, pPackets[0].nPts / 8, pPackets[nPackets - 1].nPts / 8, nPackets});
        return 0;
    }
    std::vector<Chunk> chunks;
};

// The encoders' packets of continuous sound from -kPacket on; what is
// promised is set by the test, what is delivered beyond what is asked for
// depends on the "pace".
class CFakeSound : public ISoundSupply {
public:
    explicit CFakeSound(std::int64_t nEndPts, std::int64_t nExtra) : m_nEnd(nEndPts), m_nExtra(nExtra) {}
    std::int64_t PromisedUntil() const override { return m_bEnded ? kAll : m_nPromised; }
    int Take(std::int64_t nUntil, std::vector<TimedSoundPacket>& packets) override
    {
        EXPECT_LE(nUntil, PromisedUntil());
        const std::int64_t nTo = nUntil == kAll ? m_nEnd : std::min(nUntil + m_nExtra, PromisedUntil());
        for (; m_nNext < nTo && m_nNext < m_nEnd; m_nNext += kPacket)
            packets.push_back({std::vector<std::uint8_t>(100), m_nNext, kPacket});
        return 0;
    }
    std::int64_t m_nPromised = 0;
    bool m_bEnded = false;

private:
    std::int64_t m_nEnd;
    std::int64_t m_nExtra;
    std::int64_t m_nNext = -kPacket;
};

HeldVideoSample Frame(std::int64_t nFrame, int nBytes)
{
    HeldVideoSample sample;
    sample.packet.reset(av_packet_alloc());
    av_new_packet(sample.packet.get(), nBytes);
    sample.nDts = sample.nPts = nFrame;
    return sample;
}

struct Layout {
    std::int64_t nFrames = 250;       // at 25 a second
    std::int64_t nSoundLagMs = 3000;  // how far behind the reading the sound is promised
    std::int64_t nSoundEndMs = 10000; // the sound stops there
    std::int64_t nExtraDelivered = 0; // the encoders' pace
    InterleaveLimits limits{0, 1 << 20, 1 << 20, kNever};
    int nFrameBytes = 1000;
};

std::vector<Chunk> Interleave(const Layout& run, std::size_t* pMaxHeld = nullptr)
{
    CRecordedOutput output;
    CFakeSound sound(run.nSoundEndMs * 8, run.nExtraDelivered);
    CMp4Interleaver interleaver(output, sound, 1, 25, kRate, run.limits);
    for (std::int64_t i = 0; i < run.nFrames; ++i) {
        EXPECT_EQ(interleaver.AddVideo(Frame(i, run.nFrameBytes)), 0);
        const std::int64_t nReadMs = i * 40;
        sound.m_nPromised = std::min(std::max<std::int64_t>(0, nReadMs - run.nSoundLagMs), run.nSoundEndMs) * 8;
        EXPECT_EQ(interleaver.Advance(), 0);
        if (pMaxHeld != nullptr)
            *pMaxHeld = std::max(*pMaxHeld, interleaver.HeldVideoBytes());
    }
    sound.m_bEnded = true;
    EXPECT_EQ(interleaver.Finish(), 0);
    EXPECT_EQ(interleaver.HeldVideoBytes(), 0u);
    return output.chunks;
}

std::size_t Count(const std::vector<Chunk>& chunks, bool bVideo)
{
    std::size_t n = 0;
    for (const Chunk& chunk : chunks)
        n += chunk.bVideo == bVideo ? chunk.nCount : 0;
    return n;
}

TEST(Mp4Interleaver, ChunksOfASecondAlternateByTime)
{
    const std::vector<Chunk> chunks = Interleave({});
    EXPECT_EQ(Count(chunks, true), 250u);
    EXPECT_EQ(Count(chunks, false), 80u); // -128 ms to 10 s
    ASSERT_GE(chunks.size(), 2u);
    // The encoder's delay: the packet before time 0 comes first.
    EXPECT_EQ(chunks[0], (Chunk{false, -128, -128, 1}));
    for (std::size_t i = 1; i < chunks.size(); ++i) {
        const Chunk& chunk = chunks[i];
        EXPECT_LT(chunk.nLast - chunk.nFirst, 1000) << i;
        EXPECT_NE(chunk.bVideo, chunks[i - 1].bVideo) << i;
        EXPECT_LE(std::abs(chunk.nFirst - chunks[i - 1].nFirst), 1000) << i;
    }
}

TEST(Mp4Interleaver, TheEncodersPaceChangesNothing)
{
    const std::vector<Chunk> steady = Interleave({});
    for (std::int64_t nExtra : {kPacket, 7 * kPacket, 200 * kPacket}) {
        Layout run;
        run.nExtraDelivered = nExtra;
        EXPECT_EQ(Interleave(run), steady) << nExtra;
    }
}

TEST(Mp4Interleaver, VideoHeldWithinItsCapWhenTheSoundStops)
{
    Layout run;
    run.nFrames = 1500; // a minute
    run.nSoundEndMs = 5000;
    run.limits.nHardCap = 50'000; // two seconds of video
    std::size_t nMaxHeld = 0;
    const std::vector<Chunk> chunks = Interleave(run, &nMaxHeld);
    EXPECT_LE(nMaxHeld, run.limits.nHardCap + 25u * 1000u);
    EXPECT_EQ(Count(chunks, true), 1500u);
    EXPECT_EQ(Count(chunks, false), 41u); // -128 ms to 5 s
    for (std::size_t i = 1; i < chunks.size(); ++i) {
        if (chunks[i].bVideo && chunks[i - 1].bVideo) {
            EXPECT_GT(chunks[i].nFirst, chunks[i - 1].nLast) << i;
        }
    }
}

TEST(Mp4Interleaver, SoundPromisedLateStillAlternates)
{
    CRecordedOutput output;
    CFakeSound sound(8000 * 4, 0);
    CMp4Interleaver interleaver(output, sound, 1, 25, kRate, {0, 1 << 20, 1 << 20, kNever});
    // Nothing promised until the reading passes a second.
    for (std::int64_t i = 0; i < 100; ++i) {
        ASSERT_EQ(interleaver.AddVideo(Frame(i, 10)), 0);
        sound.m_nPromised = std::max<std::int64_t>(0, i * 40 - 1000) * 8;
        ASSERT_EQ(interleaver.Advance(), 0);
    }
    sound.m_bEnded = true;
    ASSERT_EQ(interleaver.Finish(), 0);
    EXPECT_EQ(Count(output.chunks, true), 100u);
    EXPECT_EQ(Count(output.chunks, false), 33u);
    EXPECT_EQ(output.chunks.size(), 9u);
}

// A device that dropped frames: the sound runs far ahead of the video's
// time; what the encoders gave waits no longer than the limit says.
TEST(Mp4Interleaver, SoundGoesOnAheadOfVideoThatLagsFarBehind)
{
    CRecordedOutput output;
    CFakeSound sound(8000 * 600, 0);
    CMp4Interleaver interleaver(output, sound, 1, 25, kRate, {0, 1 << 20, 1 << 20, 8000 * 10});
    for (std::int64_t i = 0; i < 2500; ++i) { // 100 s of video read with 400 s of sound
        ASSERT_EQ(interleaver.AddVideo(Frame(i, 10)), 0);
        sound.m_nPromised = i * 160 * 8;
        ASSERT_EQ(interleaver.Advance(), 0);
        std::int64_t nWrittenMs = -1000;
        for (const Chunk& chunk : output.chunks) {
            if (!chunk.bVideo)
                nWrittenMs = chunk.nLast;
        }
        ASSERT_LE(sound.m_nPromised / 8 - nWrittenMs, 11'200) << "frame " << i;
    }
    sound.m_bEnded = true;
    ASSERT_EQ(interleaver.Finish(), 0);
    EXPECT_EQ(Count(output.chunks, true), 2500u);
    EXPECT_EQ(Count(output.chunks, false), 4689u); // -128 ms to 600 s
}

} // namespace
