#include "convert/conversion_engine.h"

#include "convert/stages/aac_encoder.h"
#include "convert/audio/audio_clock.h"
#include "convert/audio/audio_encoder_pool.h"
#include "convert/audio/sound_feed.h"
#include "convert/support/format_local_time.h"
#include "convert/support/failure_reasons.h"
#include "convert/support/log.h"
#include "convert/support/usable_cores.h"
#include "convert/audio/sound_packets.h"
#include "convert/mp4/mp4_file_writer.h"
#include "convert/mp4/mp4_interleaver.h"
#include "convert/mp4/mp4_layout_thread.h"
#include "convert/video/recovery_point.h"
#include "convert/video/sample_nal_units.h"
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
constexpr unsigned kMaxAudioWorkers = 4;

// The file's layout (see CMp4Interleaver): the sound is taken into the file
// once 32 s more of it went to the encoders, two of their segments, so
// that they work ahead of the file (the queue of the layout's thread, up to
// 8 MiB of video, keeps the reading going while it waits for them); video
// waits for the sound of its moment, up to 24 MiB of it without waiting for
// the encoders and 48 MiB in all (about 24 s and 48 s at 8 Mbit/s), beyond
// which it goes on ahead; the sound goes on ahead of video that lags it by
// more than two minutes.
constexpr InterleaveLimits kInterleaveLimits{32 * kSampleRate, 24u << 20, 48u << 20, 120 * kSampleRate};
// Video waiting for the layout's thread, beyond what the layout holds.
constexpr std::size_t kMaxVideoForLayout = 8u << 20;

// The reading thread keeps a core of its own.
unsigned AudioWorkers() { return std::clamp(UsableCoreCount() - 1, 1u, kMaxAudioWorkers); }

std::string LogTagOf(const ConversionRequest& request)
{
    return request.strLogTag.empty() ? std::filesystem::path(request.strRecordingPath).filename().string()
                                     : request.strLogTag;
}

// One run of the engine: the pass's consumer, feeding the audio encoders and
// opening the MP4 file as soon as its streams are known; the video's frames
// and the sound's packets go through the interleaver into the file, on the
// layout's thread while the recording is read.
class CConversion : private IRecordingConsumer, private IAccessUnitSink, private IChunkOutput {
public:
    CConversion(CRecordingPass& pass, const ConversionRequest& request, IConversionEvents& events)
        : m_pass(pass), m_request(request), m_events(events), m_video(pass.Video()),
          m_audio(AudioWorkers(), kLeadingSilenceFrames),
          m_sound(m_audio, kLeadingSilenceFrames, pass.StopToken()),
          m_clock(static_cast<double>(kSampleRate) / 25),
          m_feed(m_audio, request.clock == FrameClock::kAudio ? &m_clock : nullptr, m_lapses)
    {
        m_video.TimeFramesFor(*this);
        if (request.clock == FrameClock::kAudio)
            m_video.UseClock(m_clock);
        else
        {
            m_video.TellFrames(m_lapses);
            m_lapses.FollowSoundClock();
        }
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
    int OnAccessUnit(AccessUnit& unit) override;
    int WriteVideoChunk(const HeldVideoSample* pSamples, std::size_t nSamples) override;
    int WriteSoundChunk(const TimedSoundPacket* pPackets, std::size_t nPackets) override;

    bool Fail(Failure failure) { return m_pass.Fail(std::move(failure)); }
    bool AudioFailed(int nResult, const char* szReason);
    bool WriteFailed(int nStatus);
    bool LayoutFailed(int nStatus);
    void DecideFrameRate();
    bool OpenMp4();
    void FindSoundStart();
    bool AdvanceLayout();
    bool LayoutIdle();
    SoundProgress Progress() const;
    bool Fed(int nResult);
    bool PlaceSound() { return Fed(m_feed.Place(m_pass.StopToken())); }
    bool HasSoundInFirstSecond() const;
    void DecideFrameRateFromTheWholeRecording();
    std::int64_t SoundStartAtTheRate() const;
    void EnterPhase(ConversionPhase phase);

    CRecordingPass& m_pass;
    const ConversionRequest& m_request;
    IConversionEvents& m_events;
    ConversionResult m_result;
    ConversionPhase m_phase = ConversionPhase::kReading;

    CVideoPath& m_video;
    CAudioEncoderPool m_audio;
    CSoundPackets m_sound;
    CAudioClock m_clock;
    // Timing by the header: the sound's packets wait until they are placed
    // on the picture's clock, with silence where the sound lapsed.
    CSoundLapses m_lapses;
    CSoundFeed m_feed;
    std::int64_t m_nRecordedSamples = 0;
    CMp4FileWriter m_writer;
    std::optional<CMp4Interleaver> m_interleaver;
    SoundProgress m_soundStart; // where the sound starts, as known on this thread
    bool m_bMp4Open = false;
    std::optional<CMp4LayoutThread> m_layout; // last: it uses the members above
};

bool CConversion::AudioFailed(int nResult, const char* szReason)
{
    return Fail({ConversionStage::kEncodeAudio, ErrorDomain::kAacStage, nResult, szReason});
}

bool CConversion::WriteFailed(int nStatus)
{
    return Fail(m_writer.WriteFailure(ConversionStage::kWriteMp4, nStatus));
}

// A failure of the interleaver: the sound's encoders', a stop, or the file's.
bool CConversion::LayoutFailed(int nStatus)
{
    if (m_layout)
        m_layout->Drain();
    if (m_sound.Failure() != kAacEncodeOk)
        return AudioFailed(m_sound.Failure(), "the AAC encoder failed");
    if (m_pass.StopRequested())
        return false;
    return WriteFailed(nStatus);
}

std::optional<Failure> CConversion::VideoFailure(int nStatus)
{
    if (m_layout)
        m_layout->Drain(); // a failed frame may be the layout's
    if (m_sound.Failure() != kAacEncodeOk)
        return Failure{ConversionStage::kEncodeAudio, ErrorDomain::kAacStage, m_sound.Failure(), "the AAC encoder failed"};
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
    if (nFrameRate != 0 && !m_lapses.FrameRateSet())
        m_lapses.SetFrameRate({nFrameRate, 1}); // where the sound is placed until its own clock tells more
    return true;
}

// The video path has taken the bytes.
bool CConversion::OnVideo(const unsigned char*, std::size_t)
{
    if (!m_bMp4Open && ConversionOpensMp4(m_result.nHeaderFrameRate, m_video) && !OpenMp4())
        return false;
    return AdvanceLayout();
}

bool CConversion::OnAlaw(const unsigned char* pData, std::size_t nBytes)
{
    m_nRecordedSamples += static_cast<std::int64_t>(nBytes);
    const auto nOffset = static_cast<std::int64_t>(m_video.BytesAdded());
    return Fed(m_feed.AddAlaw(nOffset, pData, nBytes, m_pass.StopToken())) && AdvanceLayout();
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
    const VideoRate& rate = m_result.frameRate;
    const bool bClock = m_request.clock == FrameClock::kAudio;
    m_clock.SetFrameSamples(kSampleRate / rate.Value());
    if (!m_lapses.FrameRateSet())
        m_lapses.SetFrameRate(rate);
    // Frames count in frames of the rate, or in the sound's samples.
    const AVRational tick = bClock ? AVRational{1, kSampleRate} : AVRational{rate.nDen, rate.nNum};
    const std::int64_t nFrameTicks = bClock ? std::llround(kSampleRate / rate.Value()) : 1;
    if (nStatus >= 0) {
        m_writer.SetVideo(Mp4VideoTrackOf(m_video.Parser()));
        m_writer.SetSound({m_audio.DecoderConfig(), kSampleRate, 1, static_cast<int>(m_audio.FrameSamples())});
        m_writer.SetVideoTicks(tick, nFrameTicks);
        nStatus = m_writer.WriteHeader();
    }
    if (nStatus < 0)
        return WriteFailed(nStatus);
    m_interleaver.emplace(static_cast<IChunkOutput&>(*this), m_sound, tick.num, tick.den, kSampleRate, kInterleaveLimits);
    if (bClock)
        m_soundStart.nStart = 0; // the sound is the clock
    m_layout.emplace(*m_interleaver, m_sound, kMaxVideoForLayout);
    m_bMp4Open = true;
    m_result.strOutputPath = m_writer.Path();
    CorvexLog(LogLevel::kInfo, "writing %s at %d/%d frames a second (%s)\n", m_writer.Path().c_str(), rate.nNum,
              rate.nDen, FrameRateSourceName(m_result.frameRateSource));
    if (nStatus = m_video.StartTimedFrames(); nStatus < 0)
        return Fail(*VideoFailure(nStatus));
    return PlaceSound() && AdvanceLayout();
}

// A frame with its final times, in the video's ticks, Annex-B form.
int CConversion::OnAccessUnit(AccessUnit& unit)
{
    HeldVideoSample sample;
    sample.nDts = unit.packet->dts;
    sample.nPts = unit.packet->pts;
    sample.bSync = unit.bKey;
    if (unit.bRecoveryPoint)
        sample.nRollDistance = RecoveryRollDistance(unit.packet->data, static_cast<std::size_t>(unit.packet->size));
    if (!StartCodesToLengths(unit.packet->data, static_cast<std::size_t>(unit.packet->size), unit.nalSizes))
        return AVERROR_BUG; // the video path gives its frames in the form written by CopySample
    sample.packet = std::move(unit.packet);
    FindSoundStart();
    return m_layout->AddVideo(std::move(sample), Progress());
}

SoundProgress CConversion::Progress() const
{
    SoundProgress progress = m_soundStart;
    progress.nFramesPromised = m_audio.FramesPromised();
    progress.nSamplesAdded = m_audio.SamplesAdded();
    return progress;
}

int CConversion::WriteVideoChunk(const HeldVideoSample* pSamples, std::size_t nSamples)
{
    int nStatus = m_writer.BeginVideoChunk();
    for (std::size_t i = 0; i < nSamples && nStatus >= 0; ++i) {
        const HeldVideoSample& held = pSamples[i];
        nStatus = m_writer.WriteVideoSample({held.packet->data, static_cast<std::size_t>(held.packet->size),
                                             held.nDts, held.nPts, held.bSync, held.nRollDistance});
    }
    return nStatus;
}

int CConversion::WriteSoundChunk(const TimedSoundPacket* pPackets, std::size_t nPackets)
{
    int nStatus = m_writer.BeginSoundChunk();
    for (std::size_t i = 0; i < nPackets && nStatus >= 0; ++i)
        nStatus = m_writer.WriteSoundSample(pPackets[i].data.data(), pPackets[i].data.size(), pPackets[i].nDuration);
    return nStatus;
}

// The sound starts at the time of the frame that its first packet follows
// in the recording; until that frame is known, no earlier than the last
// frame seen.
void CConversion::FindSoundStart()
{
    if (m_soundStart.nStart != SoundProgress::kUnknown)
        return;
    const std::int64_t nFrame = m_video.FrameBeforeMark();
    if (nFrame < 0) {
        m_soundStart.nEarliestStart
            = FrameTimeInSamples(std::max<std::int64_t>(0, m_video.FramesKept() - 1), m_result.frameRate);
        return;
    }
    m_soundStart.nStart = FrameTimeInSamples(nFrame, m_result.frameRate);
    CorvexLog(LogLevel::kInfo, "sound starts with frame %lld, at %.3f s\n", static_cast<long long>(nFrame),
              static_cast<double>(m_soundStart.nStart) / kSampleRate);
}

// Writes what the sound encoded so far lets the file's layout write.
bool CConversion::AdvanceLayout()
{
    if (!m_interleaver)
        return true;
    FindSoundStart();
    if (int nStatus = m_layout->Advance(Progress()); nStatus < 0)
        return LayoutFailed(nStatus);
    return true;
}

// The layout's thread has done all it was given: the interleaver, the sound
// and the file are this thread's again.
bool CConversion::LayoutIdle()
{
    if (int nStatus = m_layout->Drain(); nStatus < 0)
        return LayoutFailed(nStatus);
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
    if (!PlaceSound() || !LayoutIdle())
        return false;
    std::vector<CAudioEncoderPool::Packet> packets;
    if (int nFailure = m_audio.Finish(packets, m_pass.StopToken()); nFailure != kAacEncodeOk)
        return AudioFailed(nFailure, "the AAC encoder failed");
    if (m_pass.StopRequested())
        return false;
    m_pass.Running(ConversionStage::kWriteMp4);
    m_sound.End(std::move(packets));
    FindSoundStart();
    m_sound.SetProgress(Progress());
    if (int nStatus = m_interleaver->Finish(); nStatus < 0)
        return LayoutFailed(nStatus);
    m_result.strRecordingSha256 = m_pass.RecordingSha256();
    if (m_request.clock == FrameClock::kHeaderRate)
        DecideFrameRateFromTheWholeRecording();
    const std::int64_t nSoundDelay = kFaacDelayFrames * static_cast<std::int64_t>(m_audio.FrameSamples());
    if (int nStatus = m_writer.Finish(SoundStartAtTheRate(), nSoundDelay, m_audio.SamplesAdded(),
                                      m_request.bHash ? &m_result.strMp4Sha256 : nullptr);
        nStatus < 0)
        return WriteFailed(nStatus);
    m_result.strOutputPath = m_writer.Path(); // in kNumber the name it got
    m_result.nMp4Bytes = m_writer.Bytes();
    m_result.nVideoFrames = m_video.FramesWritten();
    m_result.nAudioSamples = m_nRecordedSamples;
    m_result.soundLapses = m_lapses.Lapses();
    if (m_request.clock == FrameClock::kAudio)
        m_result.audioClockRate = FrameRateFromSound(m_video.FramesFromMark(), m_nRecordedSamples);
    m_pass.Progress(m_pass.Size(), true);
    return true;
}

// The frames' times count frames, and the file's table says how long one
// lasts: the rate the whole recording measures (the header's while the
// sound's clock keeps with it) takes the place of the one chosen early.
void CConversion::DecideFrameRateFromTheWholeRecording()
{
    const FrameRateDecision decision = ConversionWholeRecordingRate(m_result.nHeaderFrameRate, m_video, m_lapses);
    m_result.audioClockRate = decision.soundRate;
    const VideoRate& rate = decision.rate;
    if (rate.nNum == m_result.frameRate.nNum && rate.nDen == m_result.frameRate.nDen)
        return;
    CorvexLog(LogLevel::kInfo, "the whole recording gives %d/%d frames a second (%s), not %d/%d\n", rate.nNum, rate.nDen,
              FrameRateSourceName(decision.source), m_result.frameRate.nNum, m_result.frameRate.nDen);
    m_result.frameRate = rate;
    m_result.frameRateSource = decision.source;
    m_writer.SetVideoTicks({rate.nDen, rate.nNum}, 1);
}

// The sound starts at the time of the frame its first packet follows, at
// the rate the file gets.
std::int64_t CConversion::SoundStartAtTheRate() const
{
    if (m_soundStart.nStart == SoundProgress::kUnknown)
        return 0;
    if (m_request.clock == FrameClock::kAudio)
        return m_soundStart.nStart;
    return FrameTimeInSamples(std::max<std::int64_t>(0, m_video.FrameBeforeMark()), m_result.frameRate);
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

FrameRateDecision ConversionWholeRecordingRate(int nHeaderFrameRate, const CVideoPath& video, const CSoundLapses& lapses)
{
    SoundClockMeasure measure = MeasureSoundClock(lapses);
    measure.nFrames = video.FramesWritten();
    const AVRational stream = video.Parser().StreamFrameRate();
    return DecideRecordingFrameRate(nHeaderFrameRate, {stream.num, stream.den}, measure);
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
