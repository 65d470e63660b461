#pragma once
#include "convert/conversion_result.h"
#include "convert/video/video_parser.h"

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

// What a recording holds, found in one read of it without converting it: the
// scanner's units counted, the video cut into access units by FFmpeg's parser
// as the conversion engine cuts it.

// How many offsets of further info headers are kept.
constexpr std::size_t kListedOffsets = 16;

struct RecordingInfo {
    std::uint64_t nBytes = 0;              // the recording's size
    bool bInfoHeader = false;              // an info header was found
    std::uint64_t nBytesBeforeInfoHeader = 0;
    int nHeaderRateByte = -1;              // offset 5 of the first info header; -1 without one
    std::int64_t nFurtherInfoHeaders = 0;  // after the first
    std::vector<std::uint64_t> furtherInfoHeaders; // the offsets of the first kListedOffsets of them

    StreamCodec codec = StreamCodec::kUnknown;
    std::string strProfile;                // "High", "Main", ...; empty when unknown
    int nWidth = 0;
    int nHeight = 0;
    VideoRate streamRate{0, 1};            // the stream's own; nNum 0 when it gives none
    VideoRate frameRate;                   // decided from the whole recording
    FrameRateSource frameRateSource = FrameRateSource::kDefault;
    std::int64_t nFrames = 0;              // that a conversion would write
    std::int64_t nFramesWithoutParameterSets = 0; // before the first parameter sets: left out
    bool bBFrames = false;                 // some frame comes before an earlier one in display order
    double dDurationSeconds = 0.0;         // nFrames at frameRate
    // H.264 field coding (PAFF): frames whose two field pictures are joined
    // into one (nFrames counts each once), of which top field first, and
    // fields without a partner (a frame each).
    std::int64_t nFieldPairs = 0;
    std::int64_t nFieldPairsTopFirst = 0;
    std::int64_t nLoneFields = 0;

    std::int64_t nAudioPackets = 0;
    std::int64_t nAudioSamples = 0;        // 8000 a second
    VideoRate audioClockRate{0, 1};        // the sound's steady rate against the frames; nNum 0 without sound
    double dMeasuredRate = 0.0;            // the same unrounded; 0 without sound
    double dSoundDriftMsPerHour = 0.0;     // the sound behind the header's (or stream's) rate in an hour
    // Where the sound lapses on the sound's own clock, as a conversion
    // that follows it fills them with silence.
    std::vector<SoundLapse> soundLapses;

    // Units that are malformed or cut by the end of the recording, in its
    // order: "empty audio packet", "audio packet cut by the end of the
    // recording (5 bytes of it)", ...
    std::vector<ConversionFault> faults;
};

struct RecordingInfoOptions {
    // Malformed audio packets are passed over as in the scanner's salvage
    // mode, each listed as a fault, instead of ending the scan.
    bool bSalvage = false;
};

// Reads the recording at strPath once. Ok, or failed at opening or reading it,
// or (kFindInfoHeader) when it holds no info header; info holds what was
// found either way. The stop token is honoured between blocks.
ConversionResult ReadRecordingInfo(const std::string& strPath, RecordingInfo& info, std::stop_token stop = {},
                                   const RecordingInfoOptions& options = {});

// "H.264", "H.265", "unknown"
const char* CodecName(StreamCodec codec);
