#pragma once
#include <cstdint>

// The frame-rate rule: which rate the MP4 file's frames get, and what the
// sound's clock says about it.

// Where the frame rate of the MP4 file came from.
enum class FrameRateSource {
    kHeader,  // the info header's 1 to 30
    kStream,  // the video stream's own timing information
    kAudio,   // neither gave one: frames against the sound's samples
    kDefault, // nothing gave one (no sound either): 25
};

// A frame rate; nNum 0 is none (the rule chooses 25 explicitly).
struct VideoRate {
    int nNum = 0;
    int nDen = 1;
    double Value() const { return nDen > 0 ? static_cast<double>(nNum) / nDen : 0.0; }
};

// "header", "stream", "audio", "default"
const char* FrameRateSourceName(FrameRateSource source);

// The time of frame n at the rate, in samples of the sound (8000 a second),
// rounded to the nearest.
std::int64_t FrameTimeInSamples(std::int64_t nFrame, const VideoRate& rate);

// The rate that frames against the sound's samples (8000 a second) give: the
// device writes its sound in real time between the frames. A rate within 1%
// of a common one is that one unless the two would part by more than 40 ms
// (and a frame) over the recording; else the measured rate, exact to the
// thousandth (1497/100); 0/1 without sound or frames.
VideoRate FrameRateFromSound(std::int64_t nFrames, std::int64_t nSamples);

// How far the sound falls behind the picture in an hour of playing when the
// frames are shown at usedRate and the sound's clock gives audioClockRate
// (negative: it runs ahead); 0 without either.
double SoundDriftMsPerHour(const VideoRate& usedRate, const VideoRate& audioClockRate);

// The info header's 1 to 30 (0: none), else the stream's own timing, else the
// sound's clock, else 25 (a rate with nNum 0 counts as none).
struct ChosenFrameRate {
    VideoRate rate;
    FrameRateSource source = FrameRateSource::kDefault;
};
ChosenFrameRate ChooseFrameRate(int nHeaderFrameRate, const VideoRate& streamRate, const VideoRate& audioClockRate);

// Rates further apart than this (5%) contradict each other: the device
// dropped frames or its header is wrong.
constexpr double kRateContradiction = 0.05;
// A device's two clocks drift apart by less than this (1%); further apart,
// the header's rate is not taken for a drifting clock's.
constexpr double kClockDrift = 0.01;

// The info header's rate (0: none) and the sound's clock (nNum 0: no sound)
// disagree by more than kRateContradiction.
bool SoundContradictsHeaderRate(int nHeaderFrameRate, const VideoRate& audioClockRate);

// What a whole recording shows of its two clocks: its frames, and the steady
// rate of its sound against them (samples per frame, 8000 samples a second,
// the silence of lapses counted) over the frames the sound spans.
struct SoundClockMeasure {
    std::int64_t nFrames = 0;    // written
    double dSoundFrames = 0;     // from the frame of the first sound to that of the last
    double dFrameSamples = 0;    // 0 without sound over two frames
};

struct FrameRateDecision {
    VideoRate rate;              // of the frames in the MP4 file
    FrameRateSource source = FrameRateSource::kDefault;
    VideoRate soundRate{0, 1};   // the sound's clock: common where it cannot be told from one, else exact
    double dMeasuredRate = 0;    // unrounded; 0 without sound
    double dDriftMsPerHour = 0;  // the sound behind the header's (or stream's) rate in an hour of playing
    double dDurationSeconds = 0; // the frames at rate
};

// The rate decided from the whole recording. The header's 1 to 30 (else the
// stream's timing) holds while the sound's clock parts from it by no more
// than 40 ms and a frame over the frames the sound spans, or by more than
// kClockDrift (no drift: the header stays, as the fault it may be); else
// the frames take the sound's rate, exact (1497/100: the simplest in
// tenths, hundredths, ... that parts from it by no more than 5 ms over the
// frames the sound spans). Without either
// the sound's clock (a common rate where it holds), else 25.
FrameRateDecision DecideRecordingFrameRate(int nHeaderFrameRate, const VideoRate& streamRate,
                                           const SoundClockMeasure& sound);
