#pragma once
#include "convert/video/video_parser.h" // PacketPtr

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// A video sample waiting for its chunk: the access unit in MP4 form (each
// NAL unit behind its 4-byte length), its times in the video's ticks.
struct HeldVideoSample {
    PacketPtr packet;
    std::int64_t nDts = 0;
    std::int64_t nPts = 0;
    bool bSync = false;
    int nRollDistance = 0; // a recovery point that is no sync sample: see Mp4VideoSample
};

// A sound packet with its time and length in samples.
struct TimedSoundPacket {
    std::vector<std::uint8_t> data;
    std::int64_t nPts = 0;
    std::int64_t nDuration = 0;
};

// Where the chunks go: each call is one chunk, its samples one after another.
class IChunkOutput {
public:
    virtual ~IChunkOutput() = default;
    // 0 or a negative status.
    virtual int WriteVideoChunk(const HeldVideoSample* pSamples, std::size_t nSamples) = 0;
    virtual int WriteSoundChunk(const TimedSoundPacket* pPackets, std::size_t nPackets) = 0;
};

// The sound's packets as the encoders give them.
class ISoundSupply {
public:
    static constexpr std::int64_t kAll = std::numeric_limits<std::int64_t>::max();
    virtual ~ISoundSupply() = default;
    // The time (in samples) below which every packet of the sound comes
    // without more of the recording being read; kAll once the sound has
    // ended. It may only change while the recording is read, never with the
    // encoders' progress: the file's layout follows from it.
    virtual std::int64_t PromisedUntil() const = 0;
    // Appends the packets after those given so far, at least every one
    // below nUntil (<= PromisedUntil()), waiting for the encoders as needed.
    // 0 or a negative status.
    virtual int Take(std::int64_t nUntil, std::vector<TimedSoundPacket>& packets) = 0;
};

// Lays out the MP4 file's media: chunks of at most one second of media
// time, video and sound alternating by time (the second's video chunk, then
// its sound chunk), so that a moment's sound and picture lie close together
// in the file and players reading it from the start find both.
//
// The layout depends only on the media and on the order in which the
// recording gives it, never on how fast the encoders are: the same
// recording gives the same bytes. The video waits for the sound of its
// second, and the sound is taken once a stretch more of it is promised
// (nSoundLag samples), so that the encoders work ahead of the file; with
// more than nSoftCap bytes of video waiting, as soon as it is promised. With
// more than nHardCap bytes waiting, the video goes on without the sound (a
// recording whose sound stops or lapses long), which follows when it comes;
// with the sound promised more than nSoundAhead samples beyond the video (a
// device that dropped frames), the sound goes on without the video.
struct InterleaveLimits {
    std::int64_t nSoundLag = 0;
    std::size_t nSoftCap = 0;
    std::size_t nHardCap = 0;
    std::int64_t nSoundAhead = 0;
};

class CMp4Interleaver {
public:
    // One video tick is nTickNum/nTickDen seconds; the sound has nSoundRate
    // samples a second.
    CMp4Interleaver(IChunkOutput& output, ISoundSupply& sound, std::int64_t nTickNum, std::int64_t nTickDen,
                    int nSoundRate, InterleaveLimits limits);

    // Samples in decode order (decode times never fall). 0 or a negative status.
    int AddVideo(HeldVideoSample sample);
    // Writes what can be written now: to be called whenever the sound's
    // promise may have grown. 0 or a negative status.
    int Advance();
    // The video has ended and the sound supply is ended: writes the rest.
    int Finish();

    std::size_t HeldVideoBytes() const { return m_nHeldBytes; }

private:
    static constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();

    std::int64_t VideoSecond(std::int64_t nDts) const;
    std::int64_t SoundSecond(std::int64_t nPts) const;
    bool VideoComplete(std::int64_t nSecond) const;
    bool SoundDue() const;
    bool SoundFarAhead() const;
    int WriteVideoChunk();
    int WriteSoundChunk();
    void DropWrittenVideo();

    IChunkOutput& m_output;
    ISoundSupply& m_sound;
    std::int64_t m_nTickNum;
    std::int64_t m_nTickDen;
    std::int64_t m_nSoundRate;
    InterleaveLimits m_limits;

    std::vector<HeldVideoSample> m_video; // from m_nVideoFrom on
    std::size_t m_nVideoFrom = 0;
    std::size_t m_nHeldBytes = 0;
    std::int64_t m_nLastVideoSecond = std::numeric_limits<std::int64_t>::min();
    bool m_bVideoEnded = false;
    std::vector<TimedSoundPacket> m_packets; // from m_nPacketFrom on
    std::size_t m_nPacketFrom = 0;

    // The second each stream writes next; none before its first sample.
    std::int64_t m_nVideoChunk = kNone;
    std::int64_t m_nSoundChunk = kNone;
    bool m_bStarted = false;
};
