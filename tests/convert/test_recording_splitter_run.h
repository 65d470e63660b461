#pragma once
// Runs SplitRecording on bytes held in memory, and the pieces that recordings
// in the splitter tests are made of.
#include "convert/stages/recording_splitter.h"
#include "tests/support/test_support.h"

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <ostream>

namespace corvex_test {

struct SplitOutcome {
    int nResult = 0;
    int nFrameRate = 0;
    Bytes alaw;
    Bytes video;
    bool operator==(const SplitOutcome&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const SplitOutcome& outcome)
{
    return os << "{result " << outcome.nResult << ", frame rate " << outcome.nFrameRate << ", " << outcome.alaw.size()
              << " A-law bytes, " << outcome.video.size() << " video bytes}";
}

// Splits the bytes as a recording file into two fresh outputs. nBlockBytes 0:
// the splitter's own block size. The files live in one folder per test
// program, so that thousands of splits stay quick.
inline SplitOutcome SplitBytes(const Bytes& recording, std::size_t nBlockBytes = 0)
{
    static const TempDir dir;
    const auto recordingPath = dir / "rec.h264";
    const auto alawPath = dir / "audio.alaw";
    const auto videoPath = dir / "video.h264";
    std::filesystem::remove(alawPath);
    std::filesystem::remove(videoPath);
    WriteFileBytes(recordingPath, recording);
    SplitOutcome outcome;
    outcome.nFrameRate = -99;
    outcome.nResult = nBlockBytes == 0
        ? SplitRecording(recordingPath.c_str(), alawPath.c_str(), videoPath.c_str(), &outcome.nFrameRate)
        : SplitRecordingInBlocks(recordingPath.c_str(), alawPath.c_str(), videoPath.c_str(), &outcome.nFrameRate,
                                 nBlockBytes);
    outcome.alaw = ReadFileBytes(alawPath);
    outcome.video = ReadFileBytes(videoPath);
    return outcome;
}

inline Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes joined;
    for (const Bytes& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// A 16-byte info header with the given frame-rate byte; its other bytes are
// filled with nFill so that a splitter that does not skip them shows it.
inline Bytes InfoHeader(std::uint8_t nFrameRateByte, std::uint8_t nFill = 0x00)
{
    Bytes header(16, nFill);
    header[0] = 0x00;
    header[1] = 0x00;
    header[2] = 0x01;
    header[3] = 0xFC;
    header[5] = nFrameRateByte;
    return header;
}

// The 8 header bytes of an audio packet announcing nLength payload bytes.
inline Bytes AudioHeader(std::size_t nLength, std::uint8_t nSequence = 0x00)
{
    return {0x00, 0x00, 0x01, 0xFA, 0x0E, nSequence, static_cast<std::uint8_t>(nLength & 0xFF),
            static_cast<std::uint8_t>((nLength >> 8) & 0xFF)};
}

inline Bytes AudioPacket(const Bytes& payload) { return Join({AudioHeader(payload.size()), payload}); }

// n bytes counting up from nFirst, skipping 0x00.
inline Bytes Counting(std::size_t n, std::uint8_t nFirst = 1)
{
    Bytes bytes(n);
    unsigned nValue = nFirst;
    for (auto& b : bytes) {
        if (nValue % 256 == 0)
            ++nValue;
        b = static_cast<std::uint8_t>(nValue++);
    }
    return bytes;
}

} // namespace corvex_test
