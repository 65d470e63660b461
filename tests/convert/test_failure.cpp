// The one failure type: the names the JSON shows for every domain's codes,
// errno-based FFmpeg statuses taken as errno values, the file-based stages'
// results as failures, and results that are never ok by accident.
#include "convert/conversion_result.h"
#include "convert/stages/aac_encoder.h"
#include "convert/stages/recording_splitter.h"
#include "convert/stages/stage_failures.h"
#include "convert/support/failure.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>
#include <optional>
#include <string>

namespace {

// Checks how result codes of different origins become one failure type and the names shown for
// them. A domain and a code together select a name, so the first test looks names up directly,
// while the others go through the helpers that build a failure from a stage's result or an FFmpeg
// status. Those helpers give an optional that is empty on success, and the last test covers
// default-constructed results.
struct NamedCode {
    ErrorDomain domain;
    // In its domain's own sign: errno values are positive, FFmpeg statuses negative.
    int nCode;
    std::string strName;
};

TEST(FailureTest, EveryDomainNamesItsCodes)
{
    // The decoder-not-found row covers a status without a name of its own: it shows as FFMPEG_ and
    // the negated, hence positive, number.
    const NamedCode cases[] = {
        {ErrorDomain::kNone, 0, ""},
        {ErrorDomain::kErrno, ENOENT, "ENOENT"},
        {ErrorDomain::kErrno, EIO, "EIO"},
        {ErrorDomain::kErrno, EEXIST, "EEXIST"},
        {ErrorDomain::kFfmpeg, AVERROR_INVALIDDATA, "INVALIDDATA"},
        {ErrorDomain::kFfmpeg, AVERROR_EOF, "EOF"},
        {ErrorDomain::kFfmpeg, AVERROR_EXIT, "EXIT"},
        {ErrorDomain::kFfmpeg, AVERROR_BUG, "BUG"},
        {ErrorDomain::kFfmpeg, AVERROR_DECODER_NOT_FOUND, "FFMPEG_" + std::to_string(-AVERROR_DECODER_NOT_FOUND)},
        {ErrorDomain::kAacStage, kAacEncodeEncoderError, "AAC_ENCODER_ERROR"},
        {ErrorDomain::kAacStage, kAacEncodeEncoderUnavailable, "AAC_ENCODER_UNAVAILABLE"},
        {ErrorDomain::kAacStage, kAacEncodeReadFailed, "AAC_READ_FAILED"},
        {ErrorDomain::kSplitter, kSplitReadFailed, "SPLIT_READ_FAILED"},
        {ErrorDomain::kSplitter, kSplitPacketTooLong, "SPLIT_PACKET_TOO_LONG"},
        {ErrorDomain::kSplitter, kSplitOutOfMemory, "SPLIT_OUT_OF_MEMORY"},
    };
    for (const NamedCode& c : cases) {
        SCOPED_TRACE(c.strName);
        EXPECT_EQ(ErrorCodeName(c.domain, c.nCode), c.strName);
    }
}

// One AAC encoder failure (-5) is not an errno value (EIO): the domains keep
// their codes apart, and an FFmpeg status made of an errno value is that
// errno value.
TEST(FailureTest, CodesOfDifferentDomainsStayApart)
{
    EXPECT_EQ(ErrorCodeName(*AacEncodeFailure(kAacEncodeEncoderError)), "AAC_ENCODER_ERROR");
    EXPECT_EQ(ErrorCodeName(FfmpegFailure(ConversionStage::kReadRecording, AVERROR(EIO), "r")), "EIO");
    const Failure fromStatus = FfmpegFailure(ConversionStage::kWriteMp4, AVERROR(ENOSPC), "r");
    EXPECT_EQ(fromStatus.domain, ErrorDomain::kErrno);
    EXPECT_EQ(fromStatus.nCode, ENOSPC);
    // The sign is put back: on Linux ENOSPC is 28, so status -28 is stored as 28 under kErrno and
    // comes out as -28 again.
    EXPECT_EQ(SignedCode(fromStatus), AVERROR(ENOSPC)) << "what the desktop program shows";
    // This status is not made from an errno value, so it stays in the FFmpeg domain and keeps its
    // number.
    const Failure invalid = FfmpegFailure(ConversionStage::kParseVideo, AVERROR_INVALIDDATA, "r");
    EXPECT_EQ(invalid.domain, ErrorDomain::kFfmpeg);
    EXPECT_EQ(SignedCode(invalid), AVERROR_INVALIDDATA);
    EXPECT_EQ(ErrorCodeName(StoppedFailure()), "EXIT");
}

struct StageCase {
    const char* szWhat;
    std::optional<Failure> failure;
    ConversionStage stage;
    std::string strName;
};

TEST(FailureTest, TheFileBasedStagesResultsMapOntoFailures)
{
    EXPECT_FALSE(AacEncodeFailure(kAacEncodeOk));
    EXPECT_FALSE(SplitFailure(kSplitOk));
    // The muxer reports success as 1.
    EXPECT_FALSE(MuxFailure(1));
    // The splitter's stage depends on its code. A mux result of -1 carries no status and must stay
    // unnamed, although on Linux AVERROR(EPERM) is also -1.
    const StageCase cases[] = {
        {"AAC write", AacEncodeFailure(kAacEncodeWriteFailed), ConversionStage::kEncodeAudio, "AAC_WRITE_FAILED"},
        {"split open", SplitFailure(kSplitOpenFailed), ConversionStage::kOpenRecording, "SPLIT_OPEN_FAILED"},
        {"split read", SplitFailure(kSplitReadFailed), ConversionStage::kReadRecording, "SPLIT_READ_FAILED"},
        {"split write", SplitFailure(kSplitWriteFailed), ConversionStage::kWriteOutput, "SPLIT_WRITE_FAILED"},
        {"mux without status", MuxFailure(-1), ConversionStage::kWriteMp4, ""},
        {"mux status", MuxFailure(AVERROR(ENOSPC)), ConversionStage::kWriteMp4, "ENOSPC"},
    };
    for (const StageCase& c : cases) {
        SCOPED_TRACE(c.szWhat);
        // Ends the test here, since the lines below dereference the optional.
        ASSERT_TRUE(c.failure);
        EXPECT_EQ(c.failure->stage, c.stage);
        EXPECT_EQ(ErrorCodeName(*c.failure), c.strName);
        // Matters most for the unnamed mux failure, where the reason is the only text.
        EXPECT_FALSE(c.failure->strReason.empty());
    }
}

TEST(FailureTest, NothingIsOkOrChosenByDefault)
{
    EXPECT_FALSE(ConversionResult{}.Ok());
    // A fresh result is neither success nor stop, so one returned unfilled counts as a failure.
    EXPECT_FALSE(ConversionResult{}.Stopped());
    EXPECT_TRUE(SucceededResult().Ok());
    EXPECT_EQ(VideoRate{}.nNum, 0) << "no rate until the rule chooses one";
}

} // namespace
