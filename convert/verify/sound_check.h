#pragma once
#include "convert/support/failure.h"
#include "convert/verify/video_track_boxes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

class CMp4TrackReader;

// A low-pass filter of the band the sound is compared in, sample by sample.
class CLowPass {
public:
    CLowPass();
    double Filter(double dSample);

private:
    struct Stage {
        double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double z1 = 0, z2 = 0;
    };
    std::array<Stage, 3> m_stages;
};
struct AVCodecContext;
struct AVFrame;

// What the MP4 file's sound decodes to.
struct Mp4Sound {
    bool bPresent = false; // the file has a sound track
    bool bUndecodable = false;
    AVRational timeBase{1, 1};
    int nSampleRate = 0;
    std::int64_t nFirstPacketPts = AV_NOPTS_VALUE;  // of the sound's first packet: the engine's silence
    std::int64_t nFirstDecodedPts = AV_NOPTS_VALUE; // after what the file's edit list cuts
    std::int64_t nFrameSamples = 0;
    std::int64_t nDecodedSamples = 0;
};

// How the sound's packets were compared.
enum class SoundComparison {
    kNone,     // no sound to compare
    kPackets,  // byte for byte, each with its time
    kDecoded,  // another FAAC build made the packets: their times, and the decoded sound against the recording's
};

// Below this signal-to-noise ratio (in the compared band, below 3 kHz) a
// second of the MP4 file's decoded sound is not the recording's. Measured on
// true conversions of 20 s of pink, brown and white noise, tones from 440 Hz
// to 3.8 kHz, sweeps, clicks, a square wave, a vowel and speech over noise,
// FAAC's coding keeps every second at 35 dB or more (19 dB for a 3.5 kHz
// tone at the band's edge); sound that is not the recording's (silence,
// another sound) lies at 0 dB or below.
constexpr double kSoundSnrFloorDb = 15.0;

// The sound's check: the MP4 file's sound track is read packet by packet
// beside the packets that the recording's sound gives when it is encoded
// again as a conversion encodes it (same encoder, same segments), and each
// packet is compared byte for byte, with its time (pts and duration in
// samples). Where every packet differs from the first on while the decoder
// configuration, the number of packets and their times agree, the MP4 file
// was made with another FAAC build: then its decoded sound is held against
// the recording's, second by second. The sound track's edit list must
// present exactly the recorded sound. Memory stays flat: what one side has
// and the other not yet is the pool's lag, a few segments.
class CSoundCheck {
public:
    // Where a difference goes: the check ("sound_packets", ...) and what.
    using DifferFn = std::function<void(int nCheck, const std::string& strWhat)>;
    enum Check { kPackets, kEditList, kDecodedLevel };

    explicit CSoundCheck(DifferFn differ);
    ~CSoundCheck();
    CSoundCheck(const CSoundCheck&) = delete;
    CSoundCheck& operator=(const CSoundCheck&) = delete;

    // Opens the MP4 file's sound track and its decoder; a failure when the
    // file cannot be read.
    std::optional<Failure> Open(const std::string& strPath);
    // The next packet of the recording's encoding: its bytes and its time in
    // samples (the picture's first frame at 0), the sound starting at
    // nSoundStart. False when reading the MP4 file failed (Failure() tells).
    bool Expect(const std::vector<std::uint8_t>& data, std::int64_t nPts, std::int64_t nDuration,
                std::int64_t nSoundStart);
    // The recording's sound as the encoders get it (A-law codes, lapses as
    // silence), from its start.
    void AddRecorded(const unsigned char* pCodes, std::size_t nCodes);
    // The rest of the MP4 file's sound; the recording's encoding gave
    // decoderConfig and ended its sound at nSoundEnd (-1 when it had none).
    // False when reading failed.
    bool Finish(const std::vector<std::uint8_t>& decoderConfig, std::int64_t nSoundEnd);

    const std::optional<Failure>& ReadFailure() const { return m_failure; }
    const Mp4Sound& Sound() const { return m_sound; }
    SoundComparison Comparison() const { return m_comparison; }
    std::int64_t PacketsCompared() const { return m_nExpected; }
    // The decoded sound's lowest second (-1: none measured) and its ratio.
    std::int64_t LowestSecond() const { return m_nLowestSecond; }
    double LowestSnrDb() const { return m_dLowestSnr; }

    // The test hook of an encoding that differs in every packet, as another
    // FAAC build's would.
    void SetOtherEncoder(bool bOther) { m_bOtherEncoder = bOther; }

private:
    struct PacketDifference {
        std::int64_t nPacket = -1;
        std::string strWhat;
    };
    bool NextMp4Packet();
    void Decode(const AVPacket* pPacket);
    void TakeDecoded(const AVFrame& frame);
    void Pair();
    void StopMeasuring();
    void CloseSecond();
    std::int64_t Mp4Duration();
    void NoteDifference(PacketDifference& first, std::int64_t nPacket, std::int64_t nPts, const std::string& strWhat);
    void CheckEditList(std::int64_t nFirstPts, std::int64_t nSoundEnd);
    void Decide(const std::vector<std::uint8_t>& decoderConfig);

    DifferFn m_differ;
    std::string m_strPath;
    std::unique_ptr<CMp4TrackReader> m_reader;
    struct Codec;
    std::unique_ptr<Codec> m_codec;
    SoundTrackBoxes m_boxes;
    std::optional<Failure> m_failure;
    Mp4Sound m_sound;
    SoundComparison m_comparison = SoundComparison::kNone;
    bool m_bOtherEncoder = false;

    std::int64_t m_nExpected = 0;    // packets of the recording's encoding
    std::int64_t m_nMp4Packets = 0;  // read of the MP4 file
    bool m_bMp4Ended = false;
    std::int64_t m_nFirstExpectedPts = 0;
    std::int64_t m_nShift = 0;       // of the MP4 file's times: its edit list's rounding to the movie's ticks
    std::int64_t m_nSoundStart = 0;
    std::size_t m_nDurationEntry = 0; // the stts entry of the next MP4 packet
    std::uint32_t m_nDurationUsed = 0;
    PacketDifference m_firstBytes;
    PacketDifference m_firstTime;

    // The decoded sound against the recording's, from the sound's start.
    std::deque<float> m_recorded;
    std::deque<float> m_decoded;
    CLowPass m_recordedBand;
    CLowPass m_decodedBand;
    std::int64_t m_nRecordedSamples = 0;
    bool m_bDecodedPlaced = false;
    bool m_bMeasuring = true;
    std::int64_t m_nSecond = 0;
    std::int64_t m_nSecondSamples = 0;
    double m_dSignal = 0.0;
    double m_dNoise = 0.0;
    std::int64_t m_nFirstLow = -1;
    double m_dFirstLowSnr = 0.0;
    std::int64_t m_nLowestSecond = -1;
    double m_dLowestSnr = 0.0;
};
