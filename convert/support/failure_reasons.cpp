/*
 * Words the English reasons for failures and builds the Failures that carry them. ErrnoReason is
 * the base: FfmpegReason unwraps errno-based statuses into it, and OpenReason and OutputReason
 * handle one special case each before falling back. ReasonPath picks the path that a reason names,
 * and OpenFailure and OutputFailure store the same path in strPath, so text and field must change
 * together. The last functions report damaged recordings, with the fault and the byte offset
 * beside the text.
 */
#include "convert/support/failure_reasons.h"

#include "convert/video/start_code_gap.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

// The folder that holds the path, for reasons about the device or the folder.
std::string FolderOf(const std::string& strPath)
{
    // "/a/cam1.mp4" gives "/a". A bare "cam1.mp4" has an empty parent, and "." stands for the
    // current folder so that the reason still names something.
    const std::filesystem::path parent = std::filesystem::path(strPath).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

} // namespace

std::string ReasonPath(int nErrno, const std::string& strPath)
{
    switch (nErrno) {
    // These errors concern the folder or its device and not the file, so the folder is named.
    case ENOTDIR:
    case ENOSPC:
    case EDQUOT:
    case EROFS: return FolderOf(strPath);
    case ENOMEM: return {};
    default: return strPath;
    }
}

std::string ErrnoReason(int nErrno, const std::string& strPath)
{
    // Taken from ReasonPath so that the text names what strPath will hold: ENOSPC for
    // "/a/cam1.mp4" reads "no space left on the device of /a".
    const std::string strNamed = ReasonPath(nErrno, strPath);
    switch (nErrno) {
    case ENOENT: return "no such file: " + strNamed;
    case EACCES:
    case EPERM: return "permission denied: " + strNamed;
    case EISDIR: return "is a folder: " + strNamed;
    case ENOTDIR: return "not a folder: " + strNamed;
    case ENOSPC: return "no space left on the device of " + strNamed;
    case EDQUOT: return "disk quota exceeded on the device of " + strNamed;
    case EROFS: return "read-only file system: " + strNamed;
    case EEXIST: return "already exists: " + strNamed;
    case ENAMETOOLONG: return "file name too long: " + strNamed;
    case EIO: return "input/output error: " + strNamed;
    case ENOMEM: return "out of memory";
    default: return std::string(std::strerror(nErrno)) + ": " + strNamed;
    }
}

std::string FfmpegReason(int nStatus, const std::string& strPath)
{
    // The same range as in FfmpegFailure, -4095 to -1. If the two differed, a failure could have
    // an errno code but a text from FFmpeg.
    if (nStatus < 0 && nStatus > -4096) // AVERROR(errno)
        return ErrnoReason(-nStatus, strPath);
    char szText[AV_ERROR_MAX_STRING_SIZE] = {};
    // av_strerror writes a generic text even for a status it does not know, so its result need not
    // be checked.
    av_strerror(nStatus, szText, sizeof szText);
    return std::string(szText) + ": " + strPath;
}

std::string OutputReason(int nStatus, const std::string& strMp4Path)
{
    // An output file is created when it is missing, so ENOENT points to its folder.
    if (nStatus == AVERROR(ENOENT))
        return "no such folder: " + FolderOf(strMp4Path);
    return FfmpegReason(nStatus, strMp4Path);
}

std::string OpenReason(int nErrno, const std::string& strPath)
{
    return nErrno == ENODEV ? "not a regular file: " + strPath : ErrnoReason(nErrno, strPath);
}

Failure RecordingChangedFailure()
{
    // The reason names no path, so strPath stays empty.
    return ErrnoFailure(ConversionStage::kReadRecording, ESTALE, "the recording changed while it was read");
}

Failure ThreadFailure(ConversionStage stage, int nErrno)
{
    // ErrnoReason is not used here because nearly all its texts end in a path, and a thread has
    // none.
    return ErrnoFailure(stage, nErrno, std::string("no thread could be started for the work: ") + std::strerror(nErrno));
}

Failure OpenFailure(ConversionStage stage, int nErrno, const std::string& strPath)
{
    return ErrnoFailure(stage, nErrno, OpenReason(nErrno, strPath), ReasonPath(nErrno, strPath));
}

Failure OutputFailure(ConversionStage stage, int nStatus, const std::string& strMp4Path)
{
    // Follows the cases of OutputReason: the folder for ENOENT, the choice of ReasonPath for other
    // errno values, and the full path for FFmpeg's own statuses.
    std::string strNamed = strMp4Path;
    if (nStatus == AVERROR(ENOENT))
        strNamed = FolderOf(strMp4Path);
    else if (nStatus < 0 && nStatus > -4096)
        strNamed = ReasonPath(-nStatus, strMp4Path);
    return FfmpegFailure(stage, nStatus, OutputReason(nStatus, strMp4Path), std::move(strNamed));
}

Failure NoStartCodeFailure(std::uint64_t nOffset)
{
    // AVERROR_INVALIDDATA is a tag outside the errno range, so the domain stays kFfmpeg. The shift
    // turns the limit into whole MiB, rounded down: 8,388,608 bytes would read as 8 MiB.
    Failure failure = FfmpegFailure(ConversionStage::kReadRecording, AVERROR_INVALIDDATA,
                                    "the recording is damaged: the video from byte " + std::to_string(nOffset)
                                        + " holds no start code for more than "
                                        + std::to_string(kMaxVideoWithoutStartCode >> 20) + " MiB");
    failure.fault = RecordingFault::kNoStartCode;
    failure.nOffset = nOffset;
    return failure;
}

Failure LongUnitFailure(std::uint64_t nOffset)
{
    // The offset is where the overlong unit reaches, not where it starts, and the text is worded
    // to match.
    Failure failure = FfmpegFailure(ConversionStage::kReadRecording, AVERROR_INVALIDDATA,
                                    "the recording is damaged: the video access unit that reaches byte "
                                        + std::to_string(nOffset) + " is longer than "
                                        + std::to_string(kMaxAccessUnitBytes >> 20) + " MiB");
    failure.fault = RecordingFault::kLongAccessUnit;
    failure.nOffset = nOffset;
    return failure;
}

// Call this only for a scan that did not succeed: every end without a case of its own is reported
// as an empty recording or a missing info header.
Failure ScanFailure(const ScanOutcome& outcome, std::uint64_t nRecordingBytes, const std::string& strPath)
{
    const std::string strAt = "the recording is damaged: the audio packet at byte " + std::to_string(outcome.nFaultOffset);
    Failure failure;
    switch (outcome.end) {
    case ScanEnd::kEmptyPacket:
        failure = FfmpegFailure(ConversionStage::kReadRecording, AVERROR_INVALIDDATA, strAt + " is empty");
        failure.fault = RecordingFault::kEmptyPacket;
        break;
    case ScanEnd::kPacketTooLong:
        failure = FfmpegFailure(ConversionStage::kReadRecording, AVERROR_INVALIDDATA, strAt + " is longer than 4096 bytes");
        failure.fault = RecordingFault::kPacketTooLong;
        break;
    case ScanEnd::kReadFailed:
        // Returns at once, so fault and nOffset keep their defaults: a failed read is not damage
        // at a known byte.
        return ErrnoFailure(ConversionStage::kReadRecording, outcome.nErrno, ErrnoReason(outcome.nErrno, strPath),
                            ReasonPath(outcome.nErrno, strPath));
    default:
        // The scan's end does not separate these two cases here, so the size does: a file of 0
        // bytes is empty, any other lacks the header.
        if (nRecordingBytes == 0) {
            failure = FfmpegFailure(ConversionStage::kFindInfoHeader, AVERROR_INVALIDDATA, "the recording is empty");
            failure.fault = RecordingFault::kEmpty;
        } else {
            failure = FfmpegFailure(ConversionStage::kFindInfoHeader, AVERROR_INVALIDDATA,
                                    "not a device recording: it holds no info header");
            failure.fault = RecordingFault::kNoInfoHeader;
        }
        // Skips the offset below, as neither case has a faulty byte to point to.
        return failure;
    }
    // Only the two malformed-packet cases get here; the offset matches the one in their text.
    failure.nOffset = outcome.nFaultOffset;
    return failure;
}
