#include "convert/conversion_engine.h"

#include "convert/stages/aac_encoder.h"
#include "convert/audio/audio_clock.h"
#include "convert/audio/audio_encoder_pool.h"
#include "convert/audio/sound_feed.h"
#include "convert/support/format_local_time.h"
#include "convert/support/failure_reasons.h"
#include "convert/support/log.h"
#include "convert/support/usable_cores.h"
#include "convert/mp4/mp4_writer.h"
#include "convert/recording/recording_pass.h"
#include "convert/video/video_path.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <new>
#include <system_error>
#include <optional>

namespace {

constexpr int kSampleRate = 8000;
constexpr unsigned kMaxAudioWorkers = 2;
// FAAC marks its first frame in a way that makes FFmpeg's AAC decoder skip a
// frame of its own, which the ffmpeg program overrides with the file's edit
// list but GStreamer does not, so the players would disagree by a frame:
// hence the leading silence, whose packet is left out. The encoder's own
// delay of one frame is declared in the file.
constexpr std::int64_t kAudioDelayFrames = kFaacDelayFrames + kLeadingSilenceFrames;

// The reading thread keeps a core of its own.
unsigned AudioWorkers() { return std::clamp(UsableCoreCount() - 1, 1u, kMaxAudioWorkers); }

std::string LogTagOf(const ConversionRequest& request)
{
    return request.strLogTag.empty() ? std::filesystem::path(request.strRecordingPath).filename().string()
                                     : request.strLogTag;
}

// One run of the engine: the pass's consumer, feeding the audio encoders and
// opening the MP4 file as soon as its streams are known.
class CConversion : private IRecordingConsumer {
public:
    CConversion(CRecordingPass& pass, const ConversionRequest& request, IConversionEvents& events)
        : m_pass(pass), m_request(request), m_events(events), m_video(pass.Video()),
          m_audio(AudioWorkers(), kLeadingSilenceFrames), m_clock(static_cast<double>(kSampleRate) / 25),
          m_feed(m_audio, request.clock == FrameClock::kAudio ? &m_clock : nullptr, m_lapses)
    {
        if (request.clock == FrameClock::kAudio)
            m_video.UseClock(m_clock);
        else
            m_video.TellFrames(m_lapses);
    }

    ConversionResult Run();

private:
    bool OnStart() override;
    bool OnVideo(const unsigned char* pData, std::size_t nBytes) override;
    bool OnAlaw(const unsigned char* pData, std::size_t nBytes) override;
    bool OnInfoHeader(int nFrameRate) override;
    bool OnFault(std::uint64_t nOffset, ScanEnd kind) override;
    void OnProgress(std::uint64_t nBytesDone, std::uint64_t nBytesTotal) override;
    std::optional<Failure> VideoFailure(int nStatus) override;
    bool OnFinish() override;

    bool Fail(Failure failure) { return m_pass.Fail(std::move(failure)); }
    bool AudioFailed(int nResult, const char* szReason);
    bool WriteFailed(int nStatus);
    void DecideFrameRate();
    bool OpenMp4();
    bool WriteReadyAudio();
    bool Fed(int nResult);
    bool PlaceSound() { return Fed(m_feed.Place(m_pass.StopToken())); }
    bool HasSoundInFirstSecond() const;
    void EnterPhase(ConversionPhase phase);

    CRecordingPass& m_pass;
    const ConversionRequest& m_request;
    IConversionEvents& m_events;
    ConversionResult m_result;
    ConversionPhase m_phase = ConversionPhase::kReading;

    CVideoPath& m_video;
    CAudioEncoderPool m_audio;
    std::int64_t m_nAudioStart = -1; // in samples, once known
    std::vector<CAudioEncoderPool::Packet> m_waitingAudio;
    CAudioClock m_clock;
    // Timing by the header: the sound's packets wait until they are placed
    // on the picture's clock, with silence where the sound lapsed.
    CSoundLapses m_lapses;
    CSoundFeed m_feed;
    std::int64_t m_nRecordedSamples = 0;
    CMp4Writer m_writer;
    bool m_bMp4Open = false;
};

bool CConversion::AudioFailed(int nResult, const char* szReason)
{
    return Fail({ConversionStage::kEncodeAudio, ErrorDomain::kAacStage, nResult, szReason});
}

bool CConversion::WriteFailed(int nStatus)
{
    return Fail(m_writer.WriteFailure(ConversionStage::kWriteMp4, nStatus));
}

std::optional<Failure> CConversion::VideoFailure(int nStatus)
{
    if (m_video.WriteFailed())
        return m_writer.WriteFailure(ConversionStage::kWriteMp4, nStatus);
    return IRecordingConsumer::VideoFailure(nStatus);
}

void CConversion::EnterPhase(ConversionPhase phase)
{
    m_phase = phase;
    m_events.OnPhase(phase);
}

void CConversion::OnProgress(std::uint64_t nBytesDone, std::uint64_t nBytesTotal)
{
    m_events.OnProgress({m_phase, nBytesDone, nBytesTotal});
}

bool CConversion::OnStart()
{
    if (int nStatus = m_audio.Open(); nStatus != kAacEncodeOk)
        return AudioFailed(nStatus, "the AAC encoder could not be opened");
    EnterPhase(ConversionPhase::kEncodingSound);
    return true;
}

bool CConversion::OnFault(std::uint64_t nOffset, ScanEnd kind)
{
    m_result.faults.push_back(SalvagedFault(nOffset, kind));
    CorvexLog(LogLevel::kInfo, "passed over at byte %llu: %s\n", static_cast<unsigned long long>(nOffset),
              m_result.faults.back().strKind.c_str());
    return true;
}

bool CConversion::OnInfoHeader(int nFrameRate)
{
    if (nFrameRate != 0 && m_result.nHeaderFrameRate == 0)
        m_result.nHeaderFrameRate = nFrameRate;
    return true;
}

// The video path has taken the bytes.
bool CConversion::OnVideo(const unsigned char*, std::size_t)
{
    if (!m_bMp4Open && ConversionOpensMp4(m_result.nHeaderFrameRate, m_video) && !OpenMp4())
        return false;
    return WriteReadyAudio();
}

bool CConversion::OnAlaw(const unsigned char* pData, std::size_t nBytes)
{
    m_nRecordedSamples += static_cast<std::int64_t>(nBytes);
    const auto nOffset = static_cast<std::int64_t>(m_video.BytesAdded());
    return Fed(m_feed.AddAlaw(nOffset, pData, nBytes, m_pass.StopToken())) && WriteReadyAudio();
}

bool CConversion::Fed(int nResult)
{
    if (nResult == CSoundFeed::kStopped)
        return false;
    if (nResult != kAacEncodeOk)
        return AudioFailed(nResult, "the AAC encoder failed");
    return true;
}

void CConversion::DecideFrameRate()
{
    const ChosenFrameRate chosen = ConversionFrameRate(m_result.nHeaderFrameRate, m_video, m_nRecordedSamples);
    m_result.frameRate = chosen.rate;
    m_result.frameRateSource = chosen.source;
}

bool CConversion::OpenMp4()
{
    DecideFrameRate();
    EnterPhase(ConversionPhase::kWritingMp4);
    const std::string strStem = m_request.strOutputStem.empty()
        ? FormatLocalTime(std::time(nullptr), "%Y-%m-%d-%H-%M-%S")
        : m_request.strOutputStem;
    int nStatus = m_writer.Create(m_request.strOutputFolder, strStem, m_request.existing, m_pass.StopToken());
    const AVRational rate{m_result.frameRate.nNum, m_result.frameRate.nDen};
    const bool bClock = m_request.clock == FrameClock::kAudio;
    m_clock.SetFrameSamples(kSampleRate / m_result.frameRate.Value());
    m_lapses.SetFrameRate(m_result.frameRate);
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
        return Fail(*VideoFailure(nStatus));
    return PlaceSound();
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
    if (m_nAudioStart < 0 && m_request.clock == FrameClock::kAudio)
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
    // The encoder's padding after the sound is no part of the track: the
    // packet that holds the sound's end lasts up to it, the muxer's edit list
    // with it, and those after it are left out.
    const std::int64_t nSoundEnd = m_nAudioStart + m_audio.SamplesAdded();
    for (const CAudioEncoderPool::Packet& packet : m_waitingAudio) {
        const std::int64_t nPts = m_nAudioStart + (packet.nFrame - kAudioDelayFrames) * nFrameSamples;
        if (packet.nFrame < static_cast<std::int64_t>(kLeadingSilenceFrames) || nPts >= nSoundEnd)
            continue;
        const std::int64_t nDuration = std::min(nFrameSamples, nSoundEnd - nPts);
        CorvexLog(LogLevel::kDebug, "audio frame %lld: %zu bytes, pts %lld\n", static_cast<long long>(packet.nFrame),
                  packet.data.size(), static_cast<long long>(nPts));
        if (int nStatus = m_writer.WriteAudio(packet.data, nPts, nDuration); nStatus < 0)
            return WriteFailed(nStatus);
    }
    m_waitingAudio.clear();
    return true;
}

// The sound as the clock needs sound from the first second on.
bool CConversion::HasSoundInFirstSecond() const
{
    const std::int64_t nFrame = m_video.FrameBeforeMark();
    return nFrame >= 0 && nFrame < std::llround(m_result.frameRate.Value());
}

// The end of the recording: the last frames, the rest of the sound, the
// trailer.
bool CConversion::OnFinish()
{
    if (m_video.FramesKept() == 0)
        return Fail(FfmpegFailure(ConversionStage::kParseVideo, AVERROR_INVALIDDATA, "the video stream cannot be parsed"));
    if (!m_bMp4Open)
        DecideFrameRate(); // the first second below is one of the rate the MP4 file gets
    if (m_request.clock == FrameClock::kAudio && !HasSoundInFirstSecond())
        return Fail(ErrnoFailure(ConversionStage::kReadRecording, EINVAL,
                                 "timing from the sound needs sound throughout the recording, and it has none at its start"));
    if (!m_bMp4Open && !OpenMp4())
        return false;
    if (int nStatus = m_video.Finish(); nStatus < 0)
        return Fail(*VideoFailure(nStatus));
    if (!PlaceSound())
        return false;
    std::vector<CAudioEncoderPool::Packet> packets;
    if (int nFailure = m_audio.Finish(packets, m_pass.StopToken()); nFailure != kAacEncodeOk)
        return AudioFailed(nFailure, "the AAC encoder failed");
    if (m_pass.StopRequested())
        return false;
    m_pass.Running(ConversionStage::kWriteMp4);
    std::move(packets.begin(), packets.end(), std::back_inserter(m_waitingAudio));
    if (!WriteReadyAudio())
        return false;
    m_result.strRecordingSha256 = m_pass.RecordingSha256();
    if (int nStatus = m_writer.Finish(m_request.bHash ? &m_result.strMp4Sha256 : nullptr); nStatus < 0)
        return WriteFailed(nStatus);
    m_result.strOutputPath = m_writer.Path(); // in kNumber the name it got
    m_result.nMp4Bytes = m_writer.Bytes();
    m_result.nVideoFrames = m_video.FramesWritten();
    m_result.nAudioSamples = m_nRecordedSamples;
    m_result.soundLapses = m_lapses.Lapses();
    m_result.audioClockRate = FrameRateFromSound(m_video.FramesFromMark(), m_nRecordedSamples + LapsedSamples(m_lapses));
    m_pass.Progress(m_pass.Size(), true);
    return true;
}

ConversionResult CConversion::Run()
{
    EnterPhase(ConversionPhase::kReading);
    const ConversionResult outcome = m_pass.Run(*this);
    m_result.status = outcome.status;
    m_result.failure = outcome.failure;
    m_result.nBytesRead = m_pass.BytesRead();
    return m_result;
}

RecordingPassOptions PassOptionsOf(const ConversionRequest& request)
{
    return {.bSalvage = request.bSalvage,
            .bHash = request.bHash,
            .progressInterval = request.progressInterval,
            .bLogFailures = true};
}

ConversionResult Convert(CRecordingPass& pass, const ConversionRequest& request, IConversionEvents& events)
{
    const CScopedLogTag tag(LogTagOf(request));
    ForwardFfmpegLog();
    try {
        return CConversion(pass, request, events).Run();
    } catch (const std::bad_alloc&) { // before the pass ran: the audio encoders' buffers
        return FailedResult(ErrnoFailure(ConversionStage::kReadRecording, ENOMEM, "out of memory"));
    } catch (const std::system_error& error) {
        return FailedResult(ThreadFailure(ConversionStage::kReadRecording, error.code().value()));
    }
}

} // namespace

bool ConversionOpensMp4(int nHeaderFrameRate, const CVideoPath& video)
{
    return video.HaveParameterSets() && (nHeaderFrameRate != 0 || video.BytesAdded() >= kFrameRateWaitBytes);
}

// The sound's rate: frames against samples over the span where both are
// present.
ChosenFrameRate ConversionFrameRate(int nHeaderFrameRate, const CVideoPath& video, std::int64_t nSamples)
{
    const AVRational streamRate = video.Parser().StreamFrameRate();
    return ChooseFrameRate(nHeaderFrameRate, {streamRate.num, streamRate.den},
                           FrameRateFromSound(video.FramesFromMark(), nSamples));
}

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
    CRecordingPass pass(input, request.strRecordingPath, PassOptionsOf(request), std::move(stop));
    return Convert(pass, request, events);
}

ConversionResult ConvertRecording(const ConversionRequest& request, IConversionEvents& events, std::stop_token stop)
{
    CRecordingPass pass(request.strRecordingPath, PassOptionsOf(request), std::move(stop));
    return Convert(pass, request, events);
}
