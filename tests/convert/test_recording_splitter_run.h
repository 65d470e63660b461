#pragma once
// Runs SplitRecording on bytes held in memory.
#include "convert/stages/recording_splitter.h"
#include "tests/support/recording_pieces.h"
#include "tests/support/test_support.h"

#include <cstddef>
#include <filesystem>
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

} // namespace corvex_test
