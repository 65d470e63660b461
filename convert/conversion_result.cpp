#include "convert/conversion_result.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>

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
    }
    return "converting";
}

const char* FrameRateSourceName(FrameRateSource source)
{
    switch (source) {
    case FrameRateSource::kHeader: return "header";
    case FrameRateSource::kStream: return "stream";
    case FrameRateSource::kAudio: return "audio";
    case FrameRateSource::kDefault: return "default";
    }
    return "default";
}

VideoRate FrameRateFromSound(std::int64_t nFrames, std::int64_t nSamples)
{
    static constexpr VideoRate kCommonRates[] = {{5, 1},  {6, 1},  {8, 1},  {10, 1},         {12, 1},
                                                 {15, 1}, {20, 1}, {24, 1}, {25, 1},         {30, 1},
                                                 {25, 2}, {24000, 1001},    {30000, 1001}};
    constexpr double kSnapTolerance = 0.01;
    constexpr double kSampleRate = 8000;
    if (nSamples <= 0 || nFrames <= 1)
        return {0, 1};
    const double dRate = static_cast<double>(nFrames) * kSampleRate / static_cast<double>(nSamples);
    for (const VideoRate& rate : kCommonRates) {
        if (std::abs(dRate / rate.Value() - 1.0) <= kSnapTolerance)
            return rate;
    }
    return {static_cast<int>(std::lround(dRate * 1000)), 1000};
}

ChosenFrameRate ChooseFrameRate(int nHeaderFrameRate, const VideoRate& streamRate, const VideoRate& audioClockRate)
{
    if (nHeaderFrameRate != 0)
        return {{nHeaderFrameRate, 1}, FrameRateSource::kHeader};
    if (streamRate.nNum > 0)
        return {streamRate, FrameRateSource::kStream};
    if (audioClockRate.nNum > 0)
        return {audioClockRate, FrameRateSource::kAudio};
    return {{25, 1}, FrameRateSource::kDefault};
}

ConversionResult FailedAt(ConversionStage stage, int nErrorCode, std::string strReason)
{
    ConversionResult result;
    result.status = ConversionStatus::kFailed;
    result.stage = stage;
    result.nErrorCode = nErrorCode;
    result.strReason = std::move(strReason);
    return result;
}

ConversionResult StoppedResult()
{
    ConversionResult result;
    result.status = ConversionStatus::kStopped;
    result.nErrorCode = AVERROR_EXIT;
    result.strReason = "stopped";
    return result;
}

namespace {

// The folder that holds the path, for reasons about the device or the folder.
std::string FolderOf(const std::string& strPath)
{
    const std::filesystem::path parent = std::filesystem::path(strPath).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

} // namespace

std::string ErrnoReason(int nErrno, const std::string& strPath)
{
    switch (nErrno) {
    case ENOENT: return "no such file: " + strPath;
    case EACCES:
    case EPERM: return "permission denied: " + strPath;
    case EISDIR: return "is a folder: " + strPath;
    case ENOTDIR: return "not a folder: " + FolderOf(strPath);
    case ENOSPC: return "no space left on the device of " + FolderOf(strPath);
    case EDQUOT: return "disk quota exceeded on the device of " + FolderOf(strPath);
    case EROFS: return "read-only file system: " + FolderOf(strPath);
    case EEXIST: return "already exists: " + strPath;
    case ENAMETOOLONG: return "file name too long: " + strPath;
    case EIO: return "input/output error: " + strPath;
    case ENOMEM: return "out of memory";
    default: return std::string(std::strerror(nErrno)) + ": " + strPath;
    }
}

std::string FfmpegReason(int nStatus, const std::string& strPath)
{
    if (nStatus < 0 && nStatus > -4096) // AVERROR(errno)
        return ErrnoReason(-nStatus, strPath);
    char szText[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(nStatus, szText, sizeof szText);
    return std::string(szText) + ": " + strPath;
}

std::string OutputReason(int nStatus, const std::string& strMp4Path)
{
    if (nStatus == AVERROR(ENOENT))
        return "no such folder: " + FolderOf(strMp4Path);
    return FfmpegReason(nStatus, strMp4Path);
}

ConversionFault MalformedPacketFault(std::uint64_t nOffset, ScanEnd kind)
{
    return {nOffset, kind == ScanEnd::kEmptyPacket ? "empty audio packet" : "audio packet longer than 4096 bytes"};
}

std::string OpenReason(int nErrno, const std::string& strPath)
{
    return nErrno == ENODEV ? "not a regular file: " + strPath : ErrnoReason(nErrno, strPath);
}

bool SoundContradictsHeaderRate(int nHeaderFrameRate, const VideoRate& audioClockRate)
{
    constexpr double kTolerance = 0.05;
    if (nHeaderFrameRate == 0 || audioClockRate.nNum <= 0)
        return false;
    return std::abs(audioClockRate.Value() / nHeaderFrameRate - 1.0) > kTolerance;
}

ConversionResult ScanFailure(const ScanOutcome& outcome, std::uint64_t nRecordingBytes, const std::string& strPath)
{
    const std::string strAt = "the recording is damaged: the audio packet at byte " + std::to_string(outcome.nFaultOffset);
    switch (outcome.end) {
    case ScanEnd::kEmptyPacket:
        return FailedAt(ConversionStage::kReadRecording, AVERROR_INVALIDDATA, strAt + " is empty");
    case ScanEnd::kPacketTooLong:
        return FailedAt(ConversionStage::kReadRecording, AVERROR_INVALIDDATA, strAt + " is longer than 4096 bytes");
    case ScanEnd::kReadFailed:
        return FailedAt(ConversionStage::kReadRecording, AVERROR(outcome.nErrno), ErrnoReason(outcome.nErrno, strPath));
    default: break;
    }
    if (nRecordingBytes == 0)
        return FailedAt(ConversionStage::kFindInfoHeader, AVERROR_INVALIDDATA, "the recording is empty");
    return FailedAt(ConversionStage::kFindInfoHeader, AVERROR_INVALIDDATA,
                    "not a device recording: it holds no info header");
}
