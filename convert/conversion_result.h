#pragma once
#include "convert/audio/sound_lapses.h"
#include "convert/recording/recording_scanner.h"
#include "convert/support/failure.h"
#include "convert/video/frame_rate_rule.h"

#include <cstdint>
#include <string>
#include <vector>

// kUnfinished until the work says how it ended: no result is ok by accident.
enum class ConversionStatus { kUnfinished, kOk, kFailed, kStopped };

// A fault of the recording, the one form of every command: a malformed audio
// packet that a run passed over (or, for info, met), a unit cut by the end.
struct ConversionFault {
    std::uint64_t nOffset = 0; // in the recording
    std::string strKind;       // "empty audio packet", "audio packet longer than 4096 bytes",
                               // "video without a start code for more than 8 MiB"
};

// A malformed audio packet (kEmptyPacket or kPacketTooLong), worded once for
// every command.
ConversionFault MalformedPacketFault(std::uint64_t nOffset, ScanEnd kind);
// The video from the start code at nOffset on without a further one for
// longer than the pass holds (kNoStartCode).
ConversionFault NoStartCodeFault(std::uint64_t nOffset);
// A video access unit longer than the pass holds (kUnitTooLong), that
// reaches the piece of video at nOffset.
ConversionFault LongUnitFault(std::uint64_t nOffset);
// A fault met by a salvaging pass (OnFault): any of the above.
ConversionFault SalvagedFault(std::uint64_t nOffset, ScanEnd kind);

// The outcome of one conversion (or another piece of work on a recording):
// ok, stopped, or failed with its failure.
struct ConversionResult {
    ConversionStatus status = ConversionStatus::kUnfinished;
    Failure failure; // of a failed or stopped run

    // Of a successful run (and as far as known of another).
    std::string strOutputPath;
    VideoRate frameRate;
    FrameRateSource frameRateSource = FrameRateSource::kDefault;
    int nHeaderFrameRate = 0;           // the info header's, 0 when it gave none
    VideoRate audioClockRate;           // what frames against the sound's samples give, 0 without sound
    std::int64_t nVideoFrames = 0;      // written to the MP4 file
    std::int64_t nAudioSamples = 0;     // of the recording's sound (8000 a second)
    std::uint64_t nBytesRead = 0;
    std::uint64_t nMp4Bytes = 0;        // of the MP4 file, as written
    std::vector<ConversionFault> faults; // passed over by a salvaging run
    std::vector<SoundLapse> soundLapses; // filled with silence (timing by the header)
    std::string strRecordingSha256;      // 64 hex digits, when the request asked for hashes
    std::string strMp4Sha256;

    bool Ok() const { return status == ConversionStatus::kOk; }
    bool Stopped() const { return status == ConversionStatus::kStopped; }
};

ConversionResult SucceededResult();
ConversionResult FailedResult(Failure failure);
ConversionResult StoppedResult();
