/*
 * Maps the integer results of three file-based stages to an optional Failure: nullopt for success,
 * otherwise a stage, a domain, a code and a fixed English reason. AAC and splitter results keep
 * their own numbers under their own domain, so that ErrorCodeName can name them later. Mux results
 * go through FfmpegFailure instead, which may turn them into errno failures.
 */
#include "convert/stages/stage_failures.h"

#include "convert/stages/aac_encoder.h"
#include "convert/stages/recording_splitter.h"

namespace {

const char* AacEncodeReason(int nResult)
{
    switch (nResult) {
    case kAacEncodeDeleteFailed: return "the AAC file that stood at the output could not be deleted";
    case kAacEncodeOpenFailed: return "the AAC file could not be opened";
    case kAacEncodeEncoderUnavailable: return "the AAC encoder could not be opened";
    case kAacEncodeConfigRejected: return "the AAC encoder rejected its configuration";
    case kAacEncodeEncoderError: return "the AAC encoder failed";
    case kAacEncodeWriteFailed: return "the AAC file could not be written";
    case kAacEncodeReadFailed: return "the A-law file could not be read";
    default: return "the AAC stage failed";
    }
}

ConversionStage SplitStage(int nResult)
{
    // The default takes failed reads, packets that are too long, lack of memory and any unknown
    // value, so all of these count as trouble with reading the recording.
    switch (nResult) {
    case kSplitOpenFailed: return ConversionStage::kOpenRecording;
    case kSplitFailed:
    case kSplitWriteFailed: return ConversionStage::kWriteOutput;
    default: return ConversionStage::kReadRecording;
    }
}

const char* SplitReason(int nResult)
{
    switch (nResult) {
    // One result stands for two causes that the code cannot tell apart, hence a reason that names
    // both.
    case kSplitFailed: return "an output could not be emptied, or an audio packet is empty";
    case kSplitWriteFailed: return "an output could not be written";
    case kSplitPacketTooLong: return "an audio packet is longer than 4096 bytes";
    case kSplitOpenFailed: return "the recording or an output could not be opened";
    case kSplitReadFailed: return "the recording could not be read";
    case kSplitOutOfMemory: return "out of memory";
    default: return "splitting failed";
    }
}

} // namespace

std::optional<Failure> AacEncodeFailure(int nResult)
{
    if (nResult == kAacEncodeOk)
        return std::nullopt;
    return Failure{ConversionStage::kEncodeAudio, ErrorDomain::kAacStage, nResult, AacEncodeReason(nResult)};
}

std::optional<Failure> SplitFailure(int nResult)
{
    if (nResult == kSplitOk)
        return std::nullopt;
    return Failure{SplitStage(nResult), ErrorDomain::kSplitter, nResult, SplitReason(nResult)};
}

std::optional<Failure> MuxFailure(int nResult)
{
    if (nResult == 1)
        return std::nullopt;
    // Must come before FfmpegFailure: -1 lies in its errno range and would be reported there as
    // errno 1, a permission error.
    if (nResult == -1)
        return Failure{ConversionStage::kWriteMp4, ErrorDomain::kNone, 0, "the MP4 file could not be made"};
    return FfmpegFailure(ConversionStage::kWriteMp4, nResult, "the MP4 file could not be made");
}
