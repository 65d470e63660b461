#pragma once

// Results of SplitRecording.
enum SplitResult {
    kSplitOk = 0,
    kSplitFailed = -1,          // an output could not be emptied, or an audio packet has no payload
    kSplitTruncatedPacket = -2, // the recording ends inside an audio packet's header
    kSplitWriteFailed = -3,     // an output could not be written (disk full, I/O error)
    kSplitPacketTooLong = -4,   // an audio packet's length is over 4096 bytes
    kSplitOpenFailed = -5,      // the recording or an output could not be opened
};

// Separates a device recording into its elementary video stream and its raw
// A-law audio, and reports the frame rate of the first info header (0 when
// none gives one). Returns a SplitResult.
int SplitRecording(const char* recordingPath, const char* alawPath, const char* videoPath, int* frameRate);
