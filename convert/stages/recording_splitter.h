#pragma once
#include "convert/conversion_result.h"
#include "convert/recording/recording_scanner.h"

#include <cstddef>
#include <optional>
#include <vector>

// Results of SplitRecording.
enum SplitResult {
    kSplitOk = 0,
    kSplitFailed = -1,          // an output could not be emptied, or an audio packet has length 0
    kSplitWriteFailed = -3,     // an output could not be written (disk full, I/O error)
    kSplitPacketTooLong = -4,   // an audio packet's length is over 4096 bytes
    kSplitOpenFailed = -5,      // the recording (a regular file) or an output could not be opened
    kSplitReadFailed = -6,      // reading the recording failed before its end (I/O error)
    kSplitOutOfMemory = -7,     // the work buffers could not be allocated
};

// Separates a device recording into its elementary video stream and its raw
// A-law audio, and reports the frame rate of the first info header (0 when
// none gives one). Returns a SplitResult.
//
// The recording is opened first and must be a regular file; when it cannot
// be opened no output is touched. Both outputs are opened for appending
// (created when missing) and emptied when they hold anything. Whatever the
// result, every file that was opened is closed; what was written before a
// failure stays in the outputs. A failed write or read outranks a malformed
// packet met later in the scan. A recording cut inside its last audio packet,
// header or payload, gives everything before the cut.
int SplitRecording(const char* recordingPath, const char* alawPath, const char* videoPath, int* frameRate);

// How many bytes of the recording SplitRecording reads at a time.
constexpr std::size_t kSplitBlockBytes = kScanBlockBytes;

// SplitRecording reading the recording nBlockBytes at a time (at least 1).
// The outputs do not depend on the block size; tests use small blocks to put
// units across block boundaries.
int SplitRecordingInBlocks(const char* recordingPath, const char* alawPath, const char* videoPath, int* frameRate,
                           std::size_t nBlockBytes);

// How SplitRecordingWith reads the recording and meets malformed packets.
struct SplitOptions {
    std::size_t nBlockBytes = kSplitBlockBytes; // read at a time (at least 1)
    // Malformed audio packets are passed over as in the scanner's salvage
    // mode, and listed, instead of ending the split.
    bool bSalvage = false;
};

// What SplitRecordingWith gives beside the outputs.
struct SplitReport {
    int nResult = kSplitOk;              // a SplitResult
    int nFrameRate = 0;                  // as SplitRecording reports it
    int nOpenErrno = 0;                  // why the recording could not be opened (kSplitOpenFailed)
    std::vector<ConversionFault> faults; // the malformed packets passed over (salvaging), in the recording's order
    // Without salvaging: the malformed packet whose result (kSplitFailed or
    // kSplitPacketTooLong) nResult is.
    std::optional<ConversionFault> malformed;
};

// SplitRecordingInBlocks with options; with the default options its result
// and outputs are SplitRecording's. Salvaging, a malformed packet's marker
// (five bytes) reaches neither output and the bytes after it are scanned on
// as any others.
SplitReport SplitRecordingWith(const char* recordingPath, const char* alawPath, const char* videoPath,
                               const SplitOptions& options = {});
