#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Builds device recordings in memory the way the device writes them: an info
// header (00 00 01 FC, frame-rate byte at offset 5, 16 bytes in all) followed
// by the elementary video stream, with the A-law audio cut into audio packets
// (00 00 01 FA 0E, one byte, 16-bit little-endian length, payload) inserted
// in front of NAL start codes, spread evenly along the video.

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

// Offsets in the video where a NAL unit's start code begins (its leading zero
// byte included), the offset 0 always among them; in increasing order.
std::vector<std::size_t> FindNalBoundaries(const std::vector<std::uint8_t>& video);
