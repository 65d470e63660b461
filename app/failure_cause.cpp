/*
 * Turns a failure into the line of cause shown below the stage's message. CauseTextOf chooses a
 * language key and its parameters by the failure's domain, then by its code, fault or stage.
 * CauseLine looks the key up and fills the parameters in. When there is no key, or the language
 * has no text for it, the failure's own English reason is shown instead.
 */
#include "app/failure_cause.h"

#include "convert/stages/aac_encoder.h"
#include "convert/video/start_code_gap.h"
#include "lang/multi_language.h"

#include <cerrno>
#include <optional>

namespace {

// A cause that names the path of the failure; without one the key is not used.
CauseText PathCause(const char* szKey, const Failure& failure)
{
    if (failure.strPath.empty())
        return {};
    return {szKey, {failure.strPath}};
}

CauseText ErrnoCause(const Failure& failure)
{
    switch (failure.nCode) {
    case ENOENT:
        // While the MP4 file is being written, it is the folder that must already exist; at other
        // stages the missing thing is the file itself.
        return PathCause(failure.stage == ConversionStage::kWriteMp4 ? "Vantrel.Cause.NoSuchFolder"
                                                                     : "Vantrel.Cause.NoSuchFile",
                         failure);
    case EACCES:
    case EPERM: return PathCause("Vantrel.Cause.PermissionDenied", failure);
    case EISDIR: return PathCause("Vantrel.Cause.IsAFolder", failure);
    case ENOTDIR: return PathCause("Vantrel.Cause.NotAFolder", failure);
    case ENOSPC: return PathCause("Vantrel.Cause.NoSpace", failure);
    case EDQUOT: return PathCause("Vantrel.Cause.QuotaExceeded", failure);
    case EROFS: return PathCause("Vantrel.Cause.ReadOnly", failure);
    case EEXIST: return PathCause("Vantrel.Cause.AlreadyExists", failure);
    case ENAMETOOLONG: return PathCause("Vantrel.Cause.NameTooLong", failure);
    case EIO: return PathCause("Vantrel.Cause.InputOutput", failure);
    case ENOMEM: return {"Vantrel.Cause.OutOfMemory", {}};
    // This code and ENODEV have a special meaning at one stage only; at others they leave the
    // switch and get the general system error below.
    case ESTALE:
        if (failure.stage == ConversionStage::kReadRecording)
            return {"Vantrel.Cause.RecordingChanged", {}};
        break;
    case ENODEV:
        if (failure.stage == ConversionStage::kOpenRecording)
            return PathCause("Vantrel.Cause.NotARegularFile", failure);
        break;
    default: break;
    }
    // The general text takes both the code's name and the path, so without a path the English
    // reason serves.
    if (failure.strPath.empty())
        return {};
    return {"Vantrel.Cause.SystemError", {ErrorCodeName(failure), failure.strPath}};
}

CauseText FfmpegCause(const Failure& failure)
{
    // A named fault of the recording says more than the stage does, so it is looked at first; only
    // kNone goes on to the stage checks.
    switch (failure.fault) {
    case RecordingFault::kEmptyPacket: return {"Vantrel.Cause.EmptyAudioPacket", {std::to_string(failure.nOffset)}};
    case RecordingFault::kPacketTooLong: return {"Vantrel.Cause.LongAudioPacket", {std::to_string(failure.nOffset)}};
    case RecordingFault::kEmpty: return {"Vantrel.Cause.EmptyRecording", {}};
    case RecordingFault::kNoInfoHeader: return {"Vantrel.Cause.NotARecording", {}};
    case RecordingFault::kNoStartCode:
        // The shift by 20 turns bytes into whole MiB, rounding down: 8388608 would be shown as 8.
        // The offset stays in bytes.
        return {"Vantrel.Cause.VideoWithoutStartCode",
                {std::to_string(failure.nOffset), std::to_string(kMaxVideoWithoutStartCode >> 20)}};
    case RecordingFault::kLongAccessUnit:
        return {"Vantrel.Cause.LongAccessUnit",
                {std::to_string(failure.nOffset), std::to_string(kMaxAccessUnitBytes >> 20)}};
    case RecordingFault::kNone: break;
    }
    if (failure.stage == ConversionStage::kParseVideo)
        return {"Vantrel.Cause.VideoNotParsed", {}};
    if (failure.stage == ConversionStage::kWriteMp4 && !failure.strPath.empty())
        return {"Vantrel.Cause.MediaError", {ErrorCodeName(failure), failure.strPath}};
    return {};
}

// The encoder that could not be made ready, or one that failed on the way.
CauseText AacCause(const Failure& failure)
{
    switch (failure.nCode) {
    case kAacEncodeEncoderUnavailable:
    case kAacEncodeConfigRejected: return {"Vantrel.Cause.EncoderNotOpened", {}};
    default: return {"Vantrel.Cause.EncoderFailed", {}};
    }
}

// "%1", "%2", ... replaced by the parameters, in one pass over the text.
std::string WithParameters(const std::string& strText, const std::vector<std::string>& parameters)
{
    std::string strOut;
    for (std::size_t n = 0; n < strText.size(); ++n) {
        // Inserted text is not scanned again, so a path containing "%2" stays intact. With two
        // parameters "%3" is kept as written, and "%10" is read as "%1" followed by a 0.
        if (strText[n] == '%' && n + 1 < strText.size() && strText[n + 1] >= '1' && strText[n + 1] <= '9') {
            const auto nIndex = static_cast<std::size_t>(strText[n + 1] - '1');
            if (nIndex < parameters.size()) {
                strOut += parameters[nIndex];
                ++n;
                continue;
            }
        }
        strOut += strText[n];
    }
    return strOut;
}

// "no such file: /a/cam1.h264" as a line of its own: "No such file: ...".
std::string EnglishReason(std::string strReason)
{
    // Only a plain a to z is raised, whatever the locale, so a first byte of a UTF-8 sequence is
    // left alone.
    if (!strReason.empty() && strReason[0] >= 'a' && strReason[0] <= 'z')
        strReason[0] = static_cast<char>(strReason[0] - 'a' + 'A');
    return strReason;
}

} // namespace

CauseText CauseTextOf(const Failure& failure)
{
    switch (failure.domain) {
    case ErrorDomain::kErrno: return ErrnoCause(failure);
    case ErrorDomain::kFfmpeg: return FfmpegCause(failure);
    case ErrorDomain::kAacStage: return AacCause(failure);
    case ErrorDomain::kNone: return {"Vantrel.Cause.EndedEarly", {}};
    // This domain has no translated texts; its failures are shown with their English reason.
    case ErrorDomain::kSplitter: break;
    }
    return {};
}

std::string CauseLine(const Failure& failure)
{
    // An empty reason means no cause line at all, even where a key would exist; MessageFor then
    // shows the stage's text alone.
    if (failure.strReason.empty())
        return {};
    const CauseText cause = CauseTextOf(failure);
    if (cause.szKey != nullptr)
        if (const std::optional<std::string> strText = CMultiLanguage::FindLangString(cause.szKey))
            return WithParameters(*strText, cause.parameters);
    return EnglishReason(failure.strReason);
}
