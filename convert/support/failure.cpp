/*
 * Builds Failure values and translates their codes into names, signed numbers and stage texts.
 * FfmpegFailure decides the domain: statuses that wrap an errno become kErrno with a positive
 * code, the rest stay kFfmpeg. ErrorCodeName and SignedCode rely on that split, since a code means
 * nothing without its domain.
 */
#include "convert/support/failure.h"

#include "convert/stages/aac_encoder.h"
#include "convert/stages/recording_splitter.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cstring>
#include <utility>

namespace {

// Values in this range are AVERROR(errno).
constexpr int kLowestErrnoStatus = -4095;

// Statuses without a name here get their number without the sign: -5000 gives "FFMPEG_5000".
// Errno-based statuses are expected to have been moved to kErrno by FfmpegFailure.
std::string FfmpegCodeName(int nStatus)
{
    switch (nStatus) {
    case AVERROR_INVALIDDATA: return "INVALIDDATA";
    case AVERROR_EOF: return "EOF";
    case AVERROR_EXIT: return "EXIT";
    case AVERROR_BUG: return "BUG";
    default: break;
    }
    // Widened before the negation, as the lowest int has no positive counterpart in int.
    return "FFMPEG_" + std::to_string(-static_cast<long long>(nStatus));
}

// Gives null for an unknown result, which OrNumbered then replaces by a numbered name;
// SplitterCodeName works the same way.
const char* AacStageCodeName(int nResult)
{
    switch (nResult) {
    case kAacEncodeOk: return "AAC_OK";
    case kAacEncodeDeleteFailed: return "AAC_DELETE_FAILED";
    case kAacEncodeOpenFailed: return "AAC_OPEN_FAILED";
    case kAacEncodeEncoderUnavailable: return "AAC_ENCODER_UNAVAILABLE";
    case kAacEncodeConfigRejected: return "AAC_CONFIG_REJECTED";
    case kAacEncodeEncoderError: return "AAC_ENCODER_ERROR";
    case kAacEncodeWriteFailed: return "AAC_WRITE_FAILED";
    case kAacEncodeReadFailed: return "AAC_READ_FAILED";
    default: return nullptr;
    }
}

const char* SplitterCodeName(int nResult)
{
    switch (nResult) {
    case kSplitOk: return "SPLIT_OK";
    case kSplitFailed: return "SPLIT_FAILED";
    case kSplitWriteFailed: return "SPLIT_WRITE_FAILED";
    case kSplitPacketTooLong: return "SPLIT_PACKET_TOO_LONG";
    case kSplitOpenFailed: return "SPLIT_OPEN_FAILED";
    case kSplitReadFailed: return "SPLIT_READ_FAILED";
    case kSplitOutOfMemory: return "SPLIT_OUT_OF_MEMORY";
    default: return nullptr;
    }
}

// Keeps unknown codes distinguishable instead of giving an empty name: a null name with prefix
// "SPLIT_" and code 99 gives "SPLIT_99".
std::string OrNumbered(const char* szName, const char* szPrefix, int nCode)
{
    return szName != nullptr ? std::string(szName) : szPrefix + std::to_string(nCode);
}

} // namespace

Failure ErrnoFailure(ConversionStage stage, int nErrno, std::string strReason, std::string strPath)
{
    return {stage, ErrorDomain::kErrno, nErrno, std::move(strReason), std::move(strPath)};
}

Failure FfmpegFailure(ConversionStage stage, int nStatus, std::string strReason, std::string strPath)
{
    // A status of -28 becomes errno 28, while tag-based ones such as AVERROR_EOF lie far below
    // -4095 and stay FFmpeg codes. Zero and positive values also stay as they are.
    if (nStatus < 0 && nStatus >= kLowestErrnoStatus)
        return ErrnoFailure(stage, -nStatus, std::move(strReason), std::move(strPath));
    return {stage, ErrorDomain::kFfmpeg, nStatus, std::move(strReason), std::move(strPath)};
}

// Built directly, with stage kNone because no stage is to blame for a stop.
Failure StoppedFailure() { return {ConversionStage::kNone, ErrorDomain::kFfmpeg, AVERROR_EXIT, "stopped"}; }

std::string ErrorCodeName(ErrorDomain domain, int nCode)
{
    switch (domain) {
    case ErrorDomain::kNone: return {};
    // strerrorname_np gives null for a number that is no known errno, which then reads "ERRNO_"
    // and the number.
    case ErrorDomain::kErrno: return OrNumbered(strerrorname_np(nCode), "ERRNO_", nCode);
    case ErrorDomain::kFfmpeg: return FfmpegCodeName(nCode);
    case ErrorDomain::kAacStage: return OrNumbered(AacStageCodeName(nCode), "AAC_", nCode);
    case ErrorDomain::kSplitter: return OrNumbered(SplitterCodeName(nCode), "SPLIT_", nCode);
    }
    // Reached only by a value outside the enum. With no default in the switch, compilers can warn
    // when a new domain is not handled.
    return {};
}

int SignedCode(const Failure& failure)
{
    // Undoes the sign change of FfmpegFailure: a status of -28 is stored as errno 28 and comes out
    // as -28 again.
    return failure.domain == ErrorDomain::kErrno ? AVERROR(failure.nCode) : failure.nCode;
}

const char* StageDescription(ConversionStage stage)
{
    switch (stage) {
    case ConversionStage::kNone: return "converting";
    case ConversionStage::kOpenRecording: return "opening the recording";
    case ConversionStage::kReadRecording: return "reading the recording";
    case ConversionStage::kFindInfoHeader: return "finding the info header";
    case ConversionStage::kParseVideo: return "parsing the video";
    case ConversionStage::kEncodeAudio: return "encoding the sound";
    case ConversionStage::kWriteMp4: return "writing the MP4 file";
    case ConversionStage::kReadMp4: return "reading the MP4 file";
    case ConversionStage::kWriteOutput: return "writing the extracted streams";
    }
    return "converting";
}
