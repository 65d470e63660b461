#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Builds device recordings in memory the way the device writes them: an info
// header (00 00 01 FC, frame-rate byte at offset 5, 16 bytes in all) followed
// by the elementary video stream, with the A-law audio cut into audio packets
// (00 00 01 FA 0E, one byte, 16-bit little-endian length, payload) inserted
// in front of NAL start codes: spread evenly along the video (BuildRecording),
// or frame by frame after the access unit of their time (BuildTimedRecording).

// The 16 bytes of an info header: 00 00 01 FC, the frame-rate byte at offset
// 5 and nFill in every other byte (the device writes 0x00 there; another fill
// shows a reader that does not skip them).
std::vector<std::uint8_t> BuildInfoHeader(std::uint8_t nFrameRateByte, std::uint8_t nFill = 0x00);

struct RecordingLayout {
    std::uint8_t nFrameRateByte = 25;     // offset 5 of the first info header
    std::size_t nAudioPacketSize = 320;   // payload bytes per packet (1 to 4096); the last may be shorter
    std::size_t nLeadingJunkBytes = 0;    // bytes before the first info header (never 0x00)
    std::size_t nLeadingAudioPackets = 0; // packets before the first info header (dropped by the splitter)
    // Frame-rate bytes of further info headers, placed evenly along the video.
    std::vector<std::uint8_t> furtherFrameRateBytes{};
    // Share of the video (0 to 1) along which the packets are spread, from its start.
    double audioSpan = 1.0;
    // The last packets of the audio go after the end of the video instead.
    std::size_t nTrailingAudioPackets = 0;
};

// A recording and what splitting it must give.
struct BuiltRecording {
    std::vector<std::uint8_t> recording;
    std::vector<std::uint8_t> expectedVideo; // 0x00, the video, plus what later info headers leave
    std::vector<std::uint8_t> expectedAlaw;  // the audio as given
    int nExpectedFrameRate = 0;
};

// Throws std::invalid_argument for a packet size outside 1 to 4096 or an
// audio span outside 0 to 1.
BuiltRecording BuildRecordingWithExpectation(const std::vector<std::uint8_t>& video,
                                             const std::vector<std::uint8_t>& alaw,
                                             const RecordingLayout& layout = {});

std::vector<std::uint8_t> BuildRecording(const std::vector<std::uint8_t>& video,
                                         const std::vector<std::uint8_t>& alaw,
                                         const RecordingLayout& layout = {});

enum class VideoCodec { kH264, kH265 };

struct FrameRate {
    long long nNum = 25;
    long long nDen = 1;
};

// Weaving by time: after access unit k (decode order) come the A-law samples
// of the interval [k/fps, (k+1)/fps), as one or more packets, so that sample
// 0 of the audio lies at the time of frame 0; the samples after the last
// frame's interval follow the last access unit. No other info header.
struct TimedLayout {
    VideoCodec codec = VideoCodec::kH264;
    FrameRate frameRate{};              // of the timing; the header byte may say otherwise
    std::uint8_t nFrameRateByte = 25;   // offset 5 of the info header
    std::size_t nAudioPacketSize = 320; // payload bytes per packet (1 to 4096)
    // No audio before access unit N: the first packet follows it and starts
    // with the sample of time N/fps, as the A-law file counts; the samples
    // before it are left out of the recording.
    std::size_t nAudioStartFrame = 0;
    // Access units left out of the video (indices in decode order); their
    // audio keeps its place, after where they would have been.
    std::vector<std::size_t> droppedFrames{};
    // Access units a frame: 2 for a stream of field pairs (its frames are
    // then counted in pairs of access units, the sound after the second).
    std::size_t nAccessUnitsPerFrame = 1;
    // Stretches where the device wrote no sound: after frames nFirstFrame to
    // nFirstFrame + nFrames - 1 comes none, and the samples of their time are
    // left out of the recording; the sound goes on with the sample of the
    // time of the frame after them.
    struct SoundLapse {
        std::size_t nFirstFrame = 0;
        std::size_t nFrames = 0;
    };
    std::vector<SoundLapse> soundLapses{};
};

// expectedAlaw holds the samples that the recording carries. Throws
// std::invalid_argument for a packet size outside 1 to 4096, a frame rate
// that is not positive or an audio start frame past the last access unit,
// and std::runtime_error when FFmpeg's parser is not available.
BuiltRecording BuildTimedRecording(const std::vector<std::uint8_t>& video, const std::vector<std::uint8_t>& alaw,
                                   const TimedLayout& layout = {});

// Offsets in the video where access units begin as FFmpeg's parser cuts the
// stream, in decode order: each at its first start code (a four-byte code's
// leading zero included), the first at 0; none for an empty video. Throws
// std::runtime_error when the parser is not available.
std::vector<std::size_t> FindAccessUnits(const std::vector<std::uint8_t>& video, VideoCodec codec);

// The first A-law sample (8000 a second) at or after the time of frame k.
std::size_t FirstSampleOfFrame(std::size_t nFrame, FrameRate frameRate);

// Offsets of the audio packets (their markers, 00 00 01 FA 0E) in a
// recording, in increasing order.
std::vector<std::size_t> FindAudioPackets(const std::vector<std::uint8_t>& recording);
// Writes nLength into the length field of the audio packet at nOffset (as
// damage would: a length of 0 or over 4096 makes the packet malformed).
void SetAudioPacketLength(std::vector<std::uint8_t>& recording, std::size_t nOffset, std::uint16_t nLength);

// Offsets in the video where a NAL unit's start code begins (its leading zero
// byte included), the offset 0 always among them; in increasing order.
std::vector<std::size_t> FindNalBoundaries(const std::vector<std::uint8_t>& video);
