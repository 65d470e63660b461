#pragma once
#include <cstdint>
#include <string>

// One failure of any piece of work: the stage it ended in, the domain its
// code comes from, the code and a plain English reason ("no such file:
// /a/cam1.h264"). Front ends turn it into their own texts.

// Where a piece of work ended when it did not succeed.
enum class ConversionStage {
    kNone,            // it succeeded, or was stopped
    kOpenRecording,   // the recording could not be opened (missing, a folder, a device, ...)
    kReadRecording,   // reading failed, or the recording is damaged
    kFindInfoHeader,  // no info header: not a device recording (or empty)
    kParseVideo,      // the video stream yields no picture that decodes
    kEncodeAudio,     // the AAC encoder failed
    kWriteMp4,        // the MP4 file could not be created or written
    kReadMp4,         // an MP4 file to check could not be read
    kWriteOutput,     // an extracted stream could not be created or written
};

// What a failure's code counts in.
enum class ErrorDomain {
    kNone,     // no code
    kErrno,    // an errno value (positive)
    kFfmpeg,   // a negative FFmpeg status that is not an errno value
    kAacStage, // a result of the AAC stage (kAacEncode...)
    kSplitter, // a result of the splitter (kSplit...)
};

// What is wrong with a recording where the code alone does not tell (each of
// these is INVALIDDATA).
enum class RecordingFault {
    kNone,
    kEmptyPacket,   // an audio packet of length 0, at nOffset
    kPacketTooLong, // an audio packet longer than 4096 bytes, at nOffset
    kEmpty,         // the recording holds no byte
    kNoInfoHeader,  // not a device recording
    kNoStartCode,   // video without a start code for too long, from nOffset
    kLongAccessUnit, // a video access unit too long, reaching nOffset
};

struct Failure {
    ConversionStage stage = ConversionStage::kNone;
    ErrorDomain domain = ErrorDomain::kNone;
    int nCode = 0;
    std::string strReason;
    // For front ends that word the reason themselves: the file or folder that
    // the reason names (empty when it names none), and a damaged recording's
    // fault with the byte where it lies.
    std::string strPath{};
    RecordingFault fault = RecordingFault::kNone;
    std::uint64_t nOffset = 0;
};

// An errno value as a failure.
Failure ErrnoFailure(ConversionStage stage, int nErrno, std::string strReason, std::string strPath = {});
// A negative FFmpeg status as a failure; errno-based ones (AVERROR(errno))
// become errno failures.
Failure FfmpegFailure(ConversionStage stage, int nStatus, std::string strReason, std::string strPath = {});
// What a stopped piece of work reports: "stopped", code EXIT.
Failure StoppedFailure();

// The short name of a failure's code that the JSON shows: "ENOENT", "EIO",
// "INVALIDDATA", "EXIT", "AAC_ENCODER_ERROR", "SPLIT_READ_FAILED", ...;
// empty for no code.
std::string ErrorCodeName(ErrorDomain domain, int nCode);
inline std::string ErrorCodeName(const Failure& failure) { return ErrorCodeName(failure.domain, failure.nCode); }

// The code as one signed number, as the desktop program shows it: errno
// values as AVERROR(errno), the other domains' codes as they are.
int SignedCode(const Failure& failure);

// "opening the recording", "writing the MP4 file", ...
const char* StageDescription(ConversionStage stage);
