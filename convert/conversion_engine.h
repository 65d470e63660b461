#pragma once
#include "convert/conversion_result.h"
#include "convert/mp4/on_existing.h"
#include "convert/recording/recording_scanner.h"
#include "convert/video/frame_rate_rule.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>

// The conversion engine: one recording to one MP4 file in one pass. The
// recording is read once, front to back; the video goes through FFmpeg's
// parser into the MP4 file without being re-encoded, the sound is encoded to
// AAC on worker threads as it comes. Nothing but the MP4 file is written.

// Frames of silence that go in front of the sound in the MP4 file: its sound
// decodes to that much silence first, which ends at the sound's start. FAAC
// marks its first frame in a way that makes FFmpeg's AAC decoder skip a
// frame of its own, which the ffmpeg program overrides with the file's edit
// list but GStreamer does not, so the players would disagree by a frame:
// hence the leading silence, whose packet is left out. The encoder's own
// delay of one frame is declared in the file.
constexpr std::size_t kLeadingSilenceFrames = 1;

// While the info header gives no frame rate, a later one may still: the MP4
// file is opened (and its frames' times begin) once the video has its
// parameter sets and either the header gave a rate or this much video came
// (held in memory until then).
constexpr std::uint64_t kFrameRateWaitBytes = 8 * 1024 * 1024;

class CSoundLapses;
class CVideoPath;

// The moment the engine opens the MP4 file, after the video path took bytes.
bool ConversionOpensMp4(int nHeaderFrameRate, const CVideoPath& video);
// The rate the engine gives the MP4 file then: the info header's 1 to 30,
// else the stream's own timing, else the rate that the sound (nSamples of it
// so far) gives, else 25.
ChosenFrameRate ConversionFrameRate(int nHeaderFrameRate, const CVideoPath& video, std::int64_t nSamples);
// The rate the MP4 file gets in the end under timing by the header, from the
// whole recording: the header's (or the stream's) while the sound's clock
// keeps with it, else the sound's (see DecideRecordingFrameRate).
FrameRateDecision ConversionWholeRecordingRate(int nHeaderFrameRate, const CVideoPath& video,
                                               const CSoundLapses& lapses);

// What the engine is doing; progress events and the front ends' status texts
// follow it.
enum class ConversionPhase {
    kReading,       // the recording is being opened
    kEncodingSound, // the audio encoder is ready: the recording is read, its sound encoded as it comes
    kWritingMp4,    // the MP4 file is open: the rest is read, encoded and written
};

struct ConversionProgress {
    ConversionPhase phase = ConversionPhase::kReading;
    std::uint64_t nBytesDone = 0;  // of the recording
    std::uint64_t nBytesTotal = 0; // the recording's size
};

// The whole percent of the recording done: 100 only once all of it is,
// -1 when the size is not known.
int ProgressPercent(std::uint64_t nBytesDone, std::uint64_t nBytesTotal);

// What the engine tells while it works. Every call comes on the thread that
// runs ConvertRecording.
class IConversionEvents {
public:
    virtual ~IConversionEvents() = default;
    // The engine begins the phase's work (each phase at most once, in order).
    virtual void OnPhase(ConversionPhase) {}
    // At most once per the request's progressInterval; the last one of a run
    // that read the whole recording has nBytesDone == nBytesTotal.
    virtual void OnProgress(const ConversionProgress&) {}
};

// What the frames' times count: --timing header or audio.
enum class FrameClock {
    kHeaderRate, // one frame after another at the frame rate (the info header's, else the rule's)
    kAudio,      // each frame when the sound around it says it was taken (gaps where the device dropped frames)
};

struct ConversionRequest {
    std::string strRecordingPath;
    std::string strOutputFolder;
    // The MP4 file's name without ".mp4"; empty: the local time when the
    // file is opened, "%Y-%m-%d-%H-%M-%S".
    std::string strOutputStem;
    OnExisting existing = OnExisting::kNumber; // when the MP4 file's name is taken
    // kAudio needs sound throughout the recording; it fails without.
    FrameClock clock = FrameClock::kHeaderRate;
    // A malformed audio packet is passed over (and listed in the result's
    // faults) instead of failing the run.
    bool bSalvage = false;
    // The SHA-256 of the recording (hashed as it is read) and of the MP4 file
    // (read back once it is complete) go into the result.
    bool bHash = false;
    // The least time between two progress events (0: one after each block
    // read).
    std::chrono::milliseconds progressInterval{100};
    // Tag for the diagnostics of this run (several runs may log at once);
    // empty: the recording's file name.
    std::string strLogTag;
};

// Converts one recording. Returns when the MP4 file is complete, or when the
// run failed or was stopped; then no file of the run is left. The stop token
// is honoured within half a second.
ConversionResult ConvertRecording(const ConversionRequest& request, IConversionEvents& events,
                                  std::stop_token stop = {});

// ConvertRecording on an input already open; request.strRecordingPath names
// it in reasons and logs (and gives the video's codec when the stream does not
// tell).
ConversionResult ConvertRecordingInput(IRecordingInput& input, const ConversionRequest& request,
                                       IConversionEvents& events, std::stop_token stop = {});
