#pragma once
#include "convert/recording/recording_scanner.h"

#include <cstdint>
#include <string>
#include <vector>

// Where a conversion ended when it did not succeed.
enum class ConversionStage {
    kNone,            // it succeeded, or was stopped
    kOpenRecording,   // the recording could not be opened (missing, a folder, a device, ...)
    kReadRecording,   // reading failed, or the recording is damaged
    kFindInfoHeader,  // no info header: not a device recording (or empty)
    kParseVideo,      // the video stream yields no picture that decodes
    kEncodeAudio,     // the AAC encoder failed
    kWriteMp4,        // the MP4 file could not be created or written
    kReadMp4,         // an MP4 file to check could not be read
};

enum class ConversionStatus { kOk, kFailed, kStopped };

// Where the frame rate of the MP4 file came from.
enum class FrameRateSource {
    kHeader,  // the info header's 1 to 30
    kStream,  // the video stream's own timing information
    kAudio,   // neither gave one: frames against the sound's samples
    kDefault, // nothing gave one (no sound either): 25
};

struct VideoRate {
    int nNum = 25;
    int nDen = 1;
    double Value() const { return nDen > 0 ? static_cast<double>(nNum) / nDen : 0.0; }
};

// A malformed unit that a salvaging run passed over.
struct ConversionFault {
    std::uint64_t nOffset = 0; // in the recording
    std::string strKind;       // "empty audio packet", "audio packet longer than 4096 bytes"
};

// A malformed audio packet that a salvaging scan passed over (kEmptyPacket or
// kPacketTooLong), as results list it.
ConversionFault MalformedPacketFault(std::uint64_t nOffset, ScanEnd kind);

// The outcome of one conversion: ok, stopped, or the stage that failed with
// its error code (a negative FFmpeg status; errno values as AVERROR(errno))
// and a plain English reason ("no such file: /a/cam1.h264"). Front ends turn
// it into their own texts.
struct ConversionResult {
    ConversionStatus status = ConversionStatus::kOk;
    ConversionStage stage = ConversionStage::kNone;
    int nErrorCode = 0;
    std::string strReason;

    // Of a successful run (and as far as known of another).
    std::string strOutputPath;
    VideoRate frameRate;
    FrameRateSource frameRateSource = FrameRateSource::kDefault;
    int nHeaderFrameRate = 0;           // the info header's, 0 when it gave none
    VideoRate audioClockRate{0, 1};     // what frames against the sound's samples give, 0 without sound
    std::int64_t nVideoFrames = 0;      // written to the MP4 file
    std::int64_t nAudioSamples = 0;     // of the recording's sound (8000 a second)
    std::uint64_t nBytesRead = 0;
    std::vector<ConversionFault> faults; // passed over by a salvaging run
    std::string strRecordingSha256;      // 64 hex digits, when the request asked for hashes
    std::string strMp4Sha256;

    bool Ok() const { return status == ConversionStatus::kOk; }
    bool Stopped() const { return status == ConversionStatus::kStopped; }
};

// "opening the recording", "writing the MP4 file", ...
const char* StageDescription(ConversionStage stage);
// "header", "stream", "audio", "default"
const char* FrameRateSourceName(FrameRateSource source);

// The rate that frames against the sound's samples (8000 a second) give: the
// device writes its sound in real time between the frames. A rate within 1%
// of a common one is that one; 0/1 without sound or frames.
VideoRate FrameRateFromSound(std::int64_t nFrames, std::int64_t nSamples);

// The frame-rate rule: the info header's 1 to 30 (0: none), else the
// stream's own timing, else the sound's clock, else 25 (a rate with nNum 0
// counts as none).
struct ChosenFrameRate {
    VideoRate rate;
    FrameRateSource source = FrameRateSource::kDefault;
};
ChosenFrameRate ChooseFrameRate(int nHeaderFrameRate, const VideoRate& streamRate, const VideoRate& audioClockRate);

// The info header's rate (0: none) and the sound's clock (nNum 0: no sound)
// disagree by more than 5%: the device dropped frames or its header is
// wrong.
bool SoundContradictsHeaderRate(int nHeaderFrameRate, const VideoRate& audioClockRate);

ConversionResult FailedAt(ConversionStage stage, int nErrorCode, std::string strReason);
// Why a scan of the recording did not give a whole recording: a malformed
// packet (at its offset), a failed read, or no info header (an empty file).
ConversionResult ScanFailure(const ScanOutcome& outcome, std::uint64_t nRecordingBytes, const std::string& strPath);
ConversionResult StoppedResult();

// A plain reason for an errno value about a path: "no such file: PATH",
// "permission denied: PATH", "no space left on the device of FOLDER", ...
std::string ErrnoReason(int nErrno, const std::string& strPath);
// The same for a file that could not be opened for reading, where ENODEV
// stands for what is not a regular file (a FIFO, a device): "not a regular
// file: PATH".
std::string OpenReason(int nErrno, const std::string& strPath);
// The same for the MP4 file being written: a missing folder is named as such.
std::string OutputReason(int nStatus, const std::string& strMp4Path);
// The same for a negative FFmpeg status (errno-based ones included).
std::string FfmpegReason(int nStatus, const std::string& strPath);
