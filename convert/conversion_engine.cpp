#include "convert/conversion_engine.h"

#include "convert/stages/aac_encoder.h"
#include "convert/audio/audio_clock.h"
#include "convert/audio/audio_encoder_pool.h"
#include "convert/support/format_local_time.h"
#include "convert/support/background_sha256.h"
#include "convert/support/failure_reasons.h"
#include "convert/support/log.h"
#include "convert/mp4/mp4_writer.h"
#include "convert/video/video_path.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <new>
#include <optional>
#include <thread>

namespace {

constexpr int kSampleRate = 8000;
// While the info header gives no frame rate, a later one may still: the MP4
// file is opened at the latest after this much video (held in memory).
constexpr std::uint64_t kFrameRateWaitBytes = 8 * 1024 * 1024;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr unsigned kMaxAudioWorkers = 2;
// FAAC marks its first frame in a way that makes FFmpeg's AAC decoder skip a
// frame of its own, which the ffmpeg program overrides with the file's edit
// list but GStreamer does not, so the players would disagree by a frame:
// hence the leading silence, whose packet is left out. The encoder's own
// delay of one frame is declared in the file.
constexpr std::int64_t kAudioDelayFrames = 1 + kLeadingSilenceFrames;

unsigned AudioWorkers()
{
    const unsigned nCores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp(nCores - 1, 1u, kMaxAudioWorkers);
}

Mp4Naming NamingOf(ExistingOutput existing)
{
    switch (existing) {
    case ExistingOutput::kNumber: return Mp4Naming::kNumber;
    case ExistingOutput::kFail: return Mp4Naming::kFail;
    case ExistingOutput::kReplace: return Mp4Naming::kReplace;
    }
    return Mp4Naming::kNumber;
}

std::string LogTagOf(const ConversionRequest& request)
{
    return request.strLogTag.empty() ? std::filesystem::path(request.strRecordingPath).filename().string()
                                     : request.strLogTag;
}

// One run of the engine: the scanner's sink, feeding the video path and the
// audio encoders, and opening the MP4 file as soon as its streams are known.
class CConversion : private IRecordingSink {
public:
    // pFileToOpen: the input is that file, opened once the reading begins.
    CConversion(IRecordingInput& input, CRecordingFile* pFileToOpen, const ConversionRequest& request,
                IConversionEvents& events, std::stop_token stop)
        : m_input(input), m_pFileToOpen(pFileToOpen), m_request(request), m_events(events), m_stop(std::move(stop)),
          m_video(request.strRecordingPath), m_audio(AudioWorkers(), kLeadingSilenceFrames),
          m_clock(static_cast<double>(kSampleRate) / 25)
    {
        if (request.timing == FrameTiming::kAudio)
            m_video.UseClock(m_clock);
        if (request.bHash)
            m_hashing.emplace(input);
    }

    ConversionResult Run();

private:
    bool OnVideo(const unsigned char* pData, std::size_t nBytes) override;
    bool OnAlaw(const unsigned char* pData, std::size_t nBytes) override;
    bool OnInfoHeader(int nFrameRate) override;
    bool OnBytesRead(std::uint64_t nBytes) override;
    bool OnFault(std::uint64_t nOffset, ScanEnd kind) override;

    bool Fail(Failure failure);
    bool OpenRecording();
    bool VideoFailed(int nStatus);
    bool WriteFailed(int nStatus);
    bool FrameRateDecided() const;
    void DecideFrameRate();
    VideoRate AudioClockRate() const;
    bool OpenMp4();
    bool WriteReadyAudio();
    bool HasSoundThroughout() const;
    bool Finish();
    void Progress(std::uint64_t nBytes, bool bForce);
    void EnterPhase(ConversionPhase phase);

    IRecordingInput& m_input;
    std::optional<CHashingInput> m_hashing; // the input read through it, with --hash
    CRecordingFile* m_pFileToOpen;
    const ConversionRequest& m_request;
    IConversionEvents& m_events;
    std::stop_token m_stop;
    ConversionResult m_result;
    bool m_bFailed = false;
    ConversionPhase m_phase = ConversionPhase::kReading;
    std::chrono::steady_clock::time_point m_lastProgress{};

    CVideoPath m_video;
    CAudioEncoderPool m_audio;
    std::int64_t m_nAudioStart = -1; // in samples, once known
    std::vector<CAudioEncoderPool::Packet> m_waitingAudio;
    CAudioClock m_clock;
    CMp4Writer m_writer;
    bool m_bMp4Open = false;
};

bool CConversion::Fail(Failure failure)
{
    if (!m_bFailed && !m_stop.stop_requested()) {
        m_bFailed = true;
        m_result.status = ConversionStatus::kFailed;
        m_result.failure = std::move(failure);
        CorvexLog(LogLevel::kError, "%s failed: %s\n", StageDescription(m_result.failure.stage),
                  m_result.failure.strReason.c_str());
    }
    return false;
}

// Only regular files are read: a FIFO, a device or a folder fails at once.
bool CConversion::OpenRecording()
{
    if (m_pFileToOpen == nullptr)
        return true;
    const int nError = m_pFileToOpen->Open(m_request.strRecordingPath.c_str());
    if (nError == 0)
        return true;
    return Fail(ErrnoFailure(ConversionStage::kOpenRecording, nError, OpenReason(nError, m_request.strRecordingPath)));
}

bool CConversion::WriteFailed(int nStatus)
{
    return Fail(FfmpegFailure(ConversionStage::kWriteMp4, nStatus, OutputReason(nStatus, m_writer.Path())));
}

bool CConversion::VideoFailed(int nStatus)
{
    if (m_video.WriteFailed())
        return WriteFailed(nStatus);
    return Fail(FfmpegFailure(ConversionStage::kParseVideo, nStatus, "the video stream cannot be parsed"));
}

void CConversion::EnterPhase(ConversionPhase phase)
{
    m_phase = phase;
    m_events.OnPhase(phase);
}

void CConversion::Progress(std::uint64_t nBytes, bool bForce)
{
    const auto now = std::chrono::steady_clock::now();
    if (!bForce && now - m_lastProgress < kProgressInterval)
        return;
    m_lastProgress = now;
    m_events.OnProgress({m_phase, nBytes, m_input.Size()});
}

bool CConversion::OnBytesRead(std::uint64_t nBytes)
{
    m_result.nBytesRead = nBytes;
    if (m_stop.stop_requested())
        return false;
    if (nBytes < m_input.Size())
        Progress(nBytes, false);
    return true;
}

bool CConversion::OnFault(std::uint64_t nOffset, ScanEnd kind)
{
    m_result.faults.push_back(MalformedPacketFault(nOffset, kind));
    CorvexLog(LogLevel::kInfo, "passed over an %s at byte %llu\n", m_result.faults.back().strKind.c_str(),
              static_cast<unsigned long long>(nOffset));
    return true;
}

bool CConversion::OnInfoHeader(int nFrameRate)
{
    if (nFrameRate != 0 && m_result.nHeaderFrameRate == 0)
        m_result.nHeaderFrameRate = nFrameRate;
    return true;
}

bool CConversion::OnVideo(const unsigned char* pData, std::size_t nBytes)
{
    if (int nStatus = m_video.Add(pData, nBytes); nStatus < 0)
        return VideoFailed(nStatus);
    if (!m_bMp4Open && m_video.HaveParameterSets() && FrameRateDecided() && !OpenMp4())
        return false;
    return WriteReadyAudio();
}

bool CConversion::OnAlaw(const unsigned char* pData, std::size_t nBytes)
{
    m_video.MarkHere();
    if (m_request.timing == FrameTiming::kAudio)
        m_clock.AddAudio(static_cast<std::int64_t>(m_video.BytesAdded()), static_cast<std::int64_t>(nBytes));
    if (!m_audio.AddAlaw(pData, nBytes, m_stop))
        return false;
    if (int nFailure = m_audio.Failure(); nFailure != kAacEncodeOk)
        return Fail({ConversionStage::kEncodeAudio, ErrorDomain::kAacStage, nFailure, "the AAC encoder failed"});
    return WriteReadyAudio();
}

bool CConversion::FrameRateDecided() const
{
    return m_result.nHeaderFrameRate != 0 || m_video.BytesAdded() >= kFrameRateWaitBytes;
}

// The info header's 1 to 30, else the stream's own timing, else the rate
// that the sound gives, else 25.
void CConversion::DecideFrameRate()
{
    const AVRational streamRate = m_video.Parser().StreamFrameRate();
    const ChosenFrameRate chosen =
        ChooseFrameRate(m_result.nHeaderFrameRate, {streamRate.num, streamRate.den}, AudioClockRate());
    m_result.frameRate = chosen.rate;
    m_result.frameRateSource = chosen.source;
}

// Frames against samples over the span where both are present.
VideoRate CConversion::AudioClockRate() const
{
    return FrameRateFromSound(m_video.FramesFromMark(), m_audio.SamplesAdded());
}

bool CConversion::OpenMp4()
{
    DecideFrameRate();
    EnterPhase(ConversionPhase::kWritingMp4);
    const std::string strStem = m_request.strOutputStem.empty()
        ? FormatLocalTime(std::time(nullptr), "%Y-%m-%d-%H-%M-%S")
        : m_request.strOutputStem;
    int nStatus = m_writer.Create(m_request.strOutputFolder, strStem, NamingOf(m_request.existing), m_stop);
    const AVRational rate{m_result.frameRate.nNum, m_result.frameRate.nDen};
    const bool bClock = m_request.timing == FrameTiming::kAudio;
    m_clock.SetFrameSamples(kSampleRate / m_result.frameRate.Value());
    if (nStatus >= 0)
        nStatus = m_writer.AddVideo(m_video.Parser(), rate, bClock ? AVRational{1, kSampleRate} : AVRational{0, 1});
    if (nStatus >= 0)
        nStatus = m_writer.AddAudio(m_audio.DecoderConfig(), kSampleRate, static_cast<int>(m_audio.FrameSamples()));
    if (nStatus >= 0)
        nStatus = m_writer.WriteHeader();
    if (nStatus < 0)
        return WriteFailed(nStatus);
    m_bMp4Open = true;
    m_result.strOutputPath = m_writer.Path();
    CorvexLog(LogLevel::kInfo, "writing %s at %d/%d frames a second (%s)\n", m_writer.Path().c_str(),
              m_result.frameRate.nNum, m_result.frameRate.nDen, FrameRateSourceName(m_result.frameRateSource));
    if (nStatus = m_video.StartWriting(m_writer); nStatus < 0)
        return VideoFailed(nStatus);
    return true;
}

// Audio packet j decodes to the sound from (j - kAudioDelayFrames) frames
// after its start: the track starts that much earlier, which the MP4 muxer
// writes as an edit list. The sound starts at the time of the frame that its
// first packet follows in the recording.
bool CConversion::WriteReadyAudio()
{
    m_audio.TakeReady(m_waitingAudio);
    if (m_waitingAudio.empty() || !m_bMp4Open)
        return true;
    if (m_nAudioStart < 0 && m_request.timing == FrameTiming::kAudio)
        m_nAudioStart = 0; // the sound is the clock
    if (m_nAudioStart < 0) {
        const std::int64_t nFrame = m_video.FrameBeforeMark();
        if (nFrame < 0)
            return true;
        const VideoRate& rate = m_result.frameRate;
        m_nAudioStart = std::llround(static_cast<double>(nFrame) * kSampleRate * rate.nDen / rate.nNum);
        CorvexLog(LogLevel::kInfo, "sound starts with frame %lld, at %.3f s\n", static_cast<long long>(nFrame),
                  static_cast<double>(m_nAudioStart) / kSampleRate);
    }
    const auto nFrameSamples = static_cast<std::int64_t>(m_audio.FrameSamples());
    for (const CAudioEncoderPool::Packet& packet : m_waitingAudio) {
        if (packet.nFrame < static_cast<std::int64_t>(kLeadingSilenceFrames))
            continue;
        const std::int64_t nPts = m_nAudioStart + (packet.nFrame - kAudioDelayFrames) * nFrameSamples;
        CorvexLog(LogLevel::kDebug, "audio frame %lld: %zu bytes, pts %lld\n", static_cast<long long>(packet.nFrame),
                  packet.data.size(), static_cast<long long>(nPts));
        if (int nStatus = m_writer.WriteAudio(packet.data, nPts, nFrameSamples); nStatus < 0)
            return WriteFailed(nStatus);
    }
    m_waitingAudio.clear();
    return true;
}

// The clock needs sound from the first second on.
bool CConversion::HasSoundThroughout() const
{
    const std::int64_t nFrame = m_video.FrameBeforeMark();
    return nFrame >= 0 && nFrame < std::llround(m_result.frameRate.Value());
}

// The end of the recording: the last frames, the rest of the sound, the
// trailer.
bool CConversion::Finish()
{
    if (int nStatus = m_video.End(); nStatus < 0)
        return VideoFailed(nStatus);
    if (m_video.FramesKept() == 0)
        return Fail(FfmpegFailure(ConversionStage::kParseVideo, AVERROR_INVALIDDATA, "the video stream cannot be parsed"));
    if (m_request.timing == FrameTiming::kAudio && !HasSoundThroughout())
        return Fail(ErrnoFailure(ConversionStage::kReadRecording, EINVAL,
                                 "timing from the sound needs sound throughout the recording, and it has none at its start"));
    if (!m_bMp4Open && !OpenMp4())
        return false;
    if (int nStatus = m_video.Finish(); nStatus < 0)
        return VideoFailed(nStatus);
    std::vector<CAudioEncoderPool::Packet> packets;
    if (int nFailure = m_audio.Finish(packets, m_stop); nFailure != kAacEncodeOk)
        return Fail({ConversionStage::kEncodeAudio, ErrorDomain::kAacStage, nFailure, "the AAC encoder failed"});
    if (m_stop.stop_requested())
        return false;
    std::move(packets.begin(), packets.end(), std::back_inserter(m_waitingAudio));
    if (!WriteReadyAudio())
        return false;
    if (m_hashing)
        m_result.strRecordingSha256 = m_hashing->FinishHex();
    if (int nStatus = m_writer.Finish(m_hashing ? &m_result.strMp4Sha256 : nullptr); nStatus < 0)
        return WriteFailed(nStatus);
    m_result.nVideoFrames = m_video.FramesWritten();
    m_result.nAudioSamples = m_audio.SamplesAdded();
    m_result.audioClockRate = AudioClockRate();
    Progress(m_input.Size(), true);
    return true;
}

ConversionResult CConversion::Run()
{
    const CScopedLogTag tag(LogTagOf(m_request));
    ForwardFfmpegLog();
    EnterPhase(ConversionPhase::kReading);
    if (!OpenRecording())
        return m_result;
    if (int nStatus = m_audio.Open(); nStatus != kAacEncodeOk)
        return FailedResult(Failure{ConversionStage::kEncodeAudio, ErrorDomain::kAacStage, nStatus, "the AAC encoder could not be opened"});
    EnterPhase(ConversionPhase::kAudioReady);

    IRecordingInput& input = m_hashing ? static_cast<IRecordingInput&>(*m_hashing) : m_input;
    const ScanOutcome outcome = ScanRecording(input, *this, kScanBlockBytes, m_request.bSalvage);
    if (m_stop.stop_requested())
        return StoppedResult();
    if (m_bFailed)
        return m_result;
    if (outcome.end != ScanEnd::kEnd || !outcome.bStarted)
        return FailedResult(ScanFailure(outcome, m_input.Size(), m_request.strRecordingPath));
    if (!Finish())
        return m_stop.stop_requested() ? StoppedResult() : m_result;
    m_result.status = ConversionStatus::kOk;
    return m_result;
}

ConversionResult Convert(IRecordingInput& input, CRecordingFile* pFileToOpen, const ConversionRequest& request,
                         IConversionEvents& events, std::stop_token stop)
{
    try {
        return CConversion(input, pFileToOpen, request, events, std::move(stop)).Run();
    } catch (const std::bad_alloc&) {
        return FailedResult(ErrnoFailure(ConversionStage::kReadRecording, ENOMEM, "out of memory"));
    }
}

} // namespace

int ProgressPercent(std::uint64_t nBytesDone, std::uint64_t nBytesTotal)
{
    if (nBytesTotal == 0)
        return -1;
    if (nBytesDone >= nBytesTotal)
        return 100;
    // Below the total it never shows 100; the wide product cannot overflow.
    return static_cast<int>(static_cast<unsigned __int128>(nBytesDone) * 100 / nBytesTotal);
}

ConversionResult ConvertRecordingInput(IRecordingInput& input, const ConversionRequest& request,
                                       IConversionEvents& events, std::stop_token stop)
{
    return Convert(input, nullptr, request, events, std::move(stop));
}

ConversionResult ConvertRecording(const ConversionRequest& request, IConversionEvents& events, std::stop_token stop)
{
    CRecordingFile recording;
    return Convert(recording, &recording, request, events, std::move(stop));
}
