#pragma once
#include "convert/recording/recording_scanner.h"
#include "convert/support/failure.h"

#include <cstdint>
#include <string>

// The plain reasons that failures give, worded once for every command.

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

// The recording was shrunk, grown or rewritten by another program while it
// was read: what was read is no recording that exists. ESTALE, as for a file
// handle whose file is no longer the one it was.
Failure RecordingChangedFailure();
// The system could not start a thread of the work (nErrno: EAGAIN, ...).
Failure ThreadFailure(ConversionStage stage, int nErrno);
// Video from the start code at nOffset on holds no further start code for
// longer than the pass holds: damage, as a malformed audio packet is.
Failure NoStartCodeFailure(std::uint64_t nOffset);
// The same for a video access unit longer than the pass holds, which reaches
// the video bytes from nOffset on.
Failure LongUnitFailure(std::uint64_t nOffset);

// The path that the reason for an errno value about strPath names: the
// folder that holds it where the reason is the folder's or its device's, none
// for ENOMEM, else strPath itself.
std::string ReasonPath(int nErrno, const std::string& strPath);

// Failures with the reasons above and the path they name: a file that could
// not be opened for reading, the MP4 file that could not be written.
Failure OpenFailure(ConversionStage stage, int nErrno, const std::string& strPath);
Failure OutputFailure(ConversionStage stage, int nStatus, const std::string& strMp4Path);

// Why a scan of the recording did not give a whole recording: a malformed
// packet (at its offset), a failed read, or no info header (an empty file).
Failure ScanFailure(const ScanOutcome& outcome, std::uint64_t nRecordingBytes, const std::string& strPath);
