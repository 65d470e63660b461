/*
 * Verifies an MP4 file against a recording by repeating the conversion's steps and comparing the
 * results. The pass calls CVerification back with video and sound as it reads the recording;
 * access units return from the video path to OnAccessUnit, which takes one MP4 sample for each,
 * while the sound is encoded again and its packets wait until the frames' times and the sound's
 * start are known. Differences go to the report through Differ and do not end the run; failures
 * and stops do, by a false or negative return. OnFinish drains both sides before it compares
 * totals.
 */
#include "convert/verify/mp4_verifier.h"

#include "convert/verify/decoder_setup_check.h"
#include "convert/verify/sample_timing_check.h"
#include "convert/verify/sound_check.h"

#include "convert/audio/audio_encoder_pool.h"
#include "convert/audio/sound_feed.h"
#include "convert/stages/aac_encoder.h"
#include "convert/support/usable_cores.h"

#include "convert/video/annexb.h"
#include "convert/video/start_code_gap.h"
#include "convert/support/failure_reasons.h"
#include "convert/support/log.h"
#include "convert/mp4/mp4_track_reader.h"
#include "convert/recording/recording_pass.h"
#include "convert/video/video_path.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

namespace {

constexpr int kIoBufferSize = 256 * 1024;
// The workers that encode the sound again: the reading thread keeps a core.
constexpr unsigned kMaxSoundWorkers = 4;
// The MP4 file's audio times are whole samples of 1/8000 s; the engine
// rounds the sound's start to one.
constexpr double kSoundStartTolerance = 0.001;

// A view into a packet's bytes, which it does not own: a list of these must not outlive the packet
// it was made from.
struct NalBytes {
    const std::uint8_t* pData;
    std::size_t nBytes;
};

constexpr int kSampleRate = 8000;

// The zero bytes that may end a NAL unit belong to the byte stream, not to
// the unit: a muxer may keep them in the last NAL unit of a sample. No NAL
// unit ends in 00 itself.
NalBytes WithoutTrailingZeros(const std::uint8_t* pData, std::size_t nBytes)
{
    while (nBytes > 0 && pData[nBytes - 1] == 0x00)
        --nBytes;
    return {pData, nBytes};
}

std::vector<NalBytes> AnnexBNals(const std::uint8_t* pData, std::size_t nBytes)
{
    std::vector<NalBytes> nals;
    ForEachNal(pData, nBytes, [&](const unsigned char* pNal, std::size_t nNal) {
        nals.push_back({pNal, nNal});
        return true;
    });
    return nals;
}

// False when a length runs past the sample's end.
bool LengthPrefixedNals(const std::uint8_t* pData, std::size_t nBytes, int nLengthBytes, std::vector<NalBytes>& nals)
{
    const auto nPrefix = static_cast<std::size_t>(nLengthBytes);
    std::size_t i = 0;
    while (i < nBytes) {
        // Both tests compare with the bytes left: i never passes nBytes, so the subtraction cannot
        // wrap, whereas i + nLength could where size_t has 32 bits.
        if (nBytes - i < nPrefix)
            return false;
        std::size_t nLength = 0;
        for (std::size_t k = 0; k < nPrefix; ++k)
            nLength = nLength << 8 | pData[i + k];
        i += nPrefix;
        if (nLength > nBytes - i)
            return false;
        // Empty units are left out, so they do not count when CompareNals compares the numbers of
        // units.
        if (const NalBytes nal = WithoutTrailingZeros(pData + i, nLength); nal.nBytes > 0)
            nals.push_back(nal);
        i += nLength;
    }
    return true;
}

// The size of the samples' length prefixes, from the decoder configuration
// (avcC, hvcC); 0 for samples in Annex-B form; -1 when it cannot be read.
int LengthPrefixBytes(const AVCodecParameters& parameters)
{
    const std::uint8_t* p = parameters.extradata;
    const int n = parameters.extradata_size;
    // No extradata, or extradata that begins with a start code (00 00 01 or 00 00 00 01), means
    // Annex-B samples.
    if (n == 0 || (n >= 3 && p[0] == 0 && p[1] == 0 && (p[2] == 1 || (n >= 4 && p[2] == 0 && p[3] == 1))))
        return 0;
    // The low two bits of avcC's byte 4 hold the size less one: 0xff gives 4. hvcC keeps the same
    // field in byte 21.
    if (parameters.codec_id == AV_CODEC_ID_H264 && n >= 5 && p[0] == 1)
        return (p[4] & 3) + 1;
    if (parameters.codec_id == AV_CODEC_ID_HEVC && n >= 23 && p[0] == 1)
        return (p[21] & 3) + 1;
    return -1;
}

// What differs between an access unit of the recording and an MP4 sample,
// or empty.
std::string CompareNals(const std::vector<NalBytes>& recording, const std::vector<NalBytes>& mp4)
{
    if (recording.size() != mp4.size())
        return "it holds " + std::to_string(recording.size()) + " NAL units in the recording, "
            + std::to_string(mp4.size()) + " in the MP4 file";
    for (std::size_t i = 0; i < recording.size(); ++i) {
        const NalBytes& a = recording[i];
        const NalBytes& b = mp4[i];
        const std::size_t nCommon = std::min(a.nBytes, b.nBytes);
        if (std::memcmp(a.pData, b.pData, nCommon) == 0 && a.nBytes == b.nBytes)
            continue;
        const auto nSame =
            static_cast<std::size_t>(std::mismatch(a.pData, a.pData + nCommon, b.pData).first - a.pData);
        // Units of 10 and 12 bytes that agree in the first 10 have nSame equal to nCommon, and
        // fall through to the message about length.
        if (nSame < nCommon)
            return "its NAL unit " + std::to_string(i) + " differs from byte " + std::to_string(nSame) + " on";
        if (a.nBytes != b.nBytes)
            return "its NAL unit " + std::to_string(i) + " is " + std::to_string(a.nBytes)
                + " bytes long in the recording, " + std::to_string(b.nBytes) + " in the MP4 file";
    }
    return {};
}

std::string Seconds(double dSeconds)
{
    char szText[32];
    std::snprintf(szText, sizeof szText, "%.3f s", dSeconds);
    return szText;
}

// One verification: the recording's scanner and video path on one side, the
// MP4 file's video track on the other, a video sample taken for each access
// unit; the recording's sound goes to the encoders as a conversion gives it,
// and each packet they give is compared with the MP4 file's next one.
class CVerification : private IRecordingConsumer, private IAccessUnitSink {
public:
    // The pool gets the usable cores less one, held between 1 and 4: 1 core gives 1 worker, 3 give
    // 2, 16 give 4. UsableCoreCount returns at least 1, so the unsigned subtraction does not wrap.
    // Members are built in the order of their declaration, so m_clock, m_pool and m_lapses must
    // stay declared before m_feed, which is given all three. The request and the report are held
    // by reference and must outlive this object.
    CVerification(CRecordingPass& pass, const VerifyRequest& request, VerificationReport& report)
        : m_pass(pass), m_request(request), m_report(report), m_stop(pass.StopToken()), m_video(pass.Video()),
          m_pool(std::clamp(UsableCoreCount() - 1, 1u, kMaxSoundWorkers), kLeadingSilenceFrames),
          m_feed(m_pool, request.clock == FrameClock::kAudio ? &m_clock : nullptr, m_lapses),
          m_soundCheck([this](int nCheck, const std::string& strWhat) { SoundDiffers(nCheck, strWhat); })
    {
        m_video.TimeFramesFor(*this);
        // With the sound as clock, the feed and the video path share m_clock; otherwise the video
        // path tells its frames to m_lapses, which the feed holds as well.
        if (request.clock == FrameClock::kAudio)
            m_video.UseClock(m_clock);
        else {
            m_video.TellFrames(m_lapses);
            m_lapses.FollowSoundClock();
        }
        m_feed.Tap([this](const unsigned char* pCodes, std::size_t nCodes) { m_soundCheck.AddRecorded(pCodes, nCodes); });
        m_soundCheck.SetOtherEncoder(request.bOtherEncoder);
    }
    ConversionResult Run() { return m_pass.Run(*this); }

private:
    bool OnStart() override;
    bool OnVideo(const unsigned char* pData, std::size_t nBytes) override;
    bool OnInfoHeader(int nFrameRate) override;
    bool OnAlaw(const unsigned char* pData, std::size_t nBytes) override;
    bool OnFault(std::uint64_t nOffset, ScanEnd kind) override;
    bool OnFinish() override;
    int OnAccessUnit(AccessUnit& unit) override;

    bool OpenMp4();
    bool Fed(int nResult);
    bool CompareReadySound();
    void SoundDiffers(int nCheck, const std::string& strWhat);
    bool Fail(Failure failure) { return m_pass.Fail(std::move(failure)); }
    bool NextVideoSample(PacketPtr& sample);
    void Differ(VerifyCheck check, std::int64_t nFrame, const std::string& strWhat);
    bool StartFrames();
    std::optional<VideoRate> Mp4FrameRate() const;
    void CheckWholeRecordingRate();
    void CheckDecoderSetup();
    void CompareFrame(std::int64_t nFrame, const AccessUnit& unit, const AVPacket& sample);
    bool ReadRestOfVideo();
    void CheckCounts();
    void CheckSound();
    void CheckSoundStart(std::int64_t nSoundStart);
    bool FinishSound();
    bool FinishHashes();

    CRecordingPass& m_pass;
    const VerifyRequest& m_request;
    VerificationReport& m_report;
    std::stop_token m_stop;
    CVideoPath& m_video;

    // 8000 / 25 = 320 samples a frame, until StartFrames sets the rate found.
    CAudioClock m_clock{static_cast<double>(kSampleRate) / 25};
    int m_nHeaderFrameRate = 0;
    VideoRate m_frameRate{0, 1}; // once the frames' times begin
    bool m_bFramesStarted = false;
    std::optional<CSampleTimingCheck> m_timing; // once the frames' times begin
    VideoTrackBoxes m_boxes;

    CMp4TrackReader m_mp4Video;
    int m_nLengthBytes = 0;
    bool m_bVideoEnded = false;
    std::vector<std::int64_t> m_videoPts;

    CAudioEncoderPool m_pool;
    CSoundLapses m_lapses;
    CSoundFeed m_feed;
    std::vector<CAudioEncoderPool::Packet> m_waitingSound;
    std::int64_t m_nSoundStart = -1; // in samples, once known
    CSoundCheck m_soundCheck;
};

// Keeps the first difference twice: one for each check, and one for the report as a whole while it
// still matches. Later ones of the same check are dropped, so the order of the calls decides what
// is reported. nFrame is -1 for a difference that belongs to no single frame.
void CVerification::Differ(VerifyCheck check, std::int64_t nFrame, const std::string& strWhat)
{
    const std::string strText = nFrame >= 0 ? "frame " + std::to_string(nFrame) + ": " + strWhat : strWhat;
    CheckOutcome& outcome = m_report.Check(check);
    outcome.bRan = true;
    if (outcome.strDifference.empty()) {
        outcome.nFrame = nFrame;
        outcome.strDifference = strText;
    }
    if (!m_report.Matches())
        return;
    m_report.nDifferentFrame = nFrame;
    m_report.strDifference = strText;
}

bool CVerification::OnInfoHeader(int nFrameRate)
{
    // The first rate other than 0 stays; later headers do not change it.
    if (nFrameRate != 0 && m_nHeaderFrameRate == 0)
        m_nHeaderFrameRate = nFrameRate;
    if (nFrameRate != 0 && !m_lapses.FrameRateSet())
        m_lapses.SetFrameRate({nFrameRate, 1}); // as a conversion places its sound
    return true;
}

// Where the engine opens its MP4 file, the frames' times begin, with the
// rate, the time base and the decoder configuration that it gives the file.
bool CVerification::OnVideo(const unsigned char*, std::size_t)
{
    // Asked again with each piece of video until it holds; m_bFramesStarted then keeps StartFrames
    // from running twice.
    if (!m_bFramesStarted && ConversionOpensMp4(m_nHeaderFrameRate, m_video) && !StartFrames())
        return false;
    return CompareReadySound();
}

bool CVerification::StartFrames()
{
    m_bFramesStarted = true;
    const VideoRate early = ConversionFrameRate(m_nHeaderFrameRate, m_video, m_report.nRecordingSamples).rate;
    // 25 frames a second give 320 samples a frame, 30 give about 266.7.
    m_clock.SetFrameSamples(kSampleRate / early.Value());
    if (!m_lapses.FrameRateSet())
        m_lapses.SetFrameRate(early);
    const bool bClock = m_request.clock == FrameClock::kAudio;
    // Must come before Mp4FrameRate, which needs the media duration in m_boxes that this call
    // reads.
    CheckDecoderSetup();
    // Under timing by the header a conversion decides its rate only from the
    // whole recording: the MP4 file's own is taken until then, and checked
    // against that decision at the end.
    const VideoRate rate = bClock ? early : Mp4FrameRate().value_or(early);
    const AVRational frameRate{rate.nNum, rate.nDen};
    m_frameRate = rate;
    // With the sound as clock a tick is 1/8000 s and a frame at 25 a second lasts 320 of them;
    // otherwise a tick is one frame, 1/25 s, and a frame lasts 1.
    const AVRational expectedBase = bClock ? AVRational{1, kSampleRate} : av_inv_q(frameRate);
    const std::int64_t nFrameTicks = bClock ? av_rescale_q(1, av_inv_q(frameRate), expectedBase) : 1;
    m_report.Check(VerifyCheck::kTiming).bRan = true;
    // Made before StartTimedFrames, as OnAccessUnit compares times only once m_timing is set.
    m_timing.emplace(expectedBase, nFrameTicks, bClock, m_mp4Video.Stream()->time_base,
                     [this](std::int64_t nFrame, const std::string& strWhat) { Differ(VerifyCheck::kTiming, nFrame, strWhat); });
    m_timing->CheckTimescale();
    // When the pass has already failed, for instance in NextVideoSample, the negative status
    // merely carries that failure back, so no second one is made from it.
    if (const int nStatus = m_video.StartTimedFrames(); nStatus < 0 && !m_pass.Failed())
        return Fail(*VideoFailure(nStatus));
    return !m_pass.Failed() && Fed(m_feed.Place(m_stop));
}

// The rate of the MP4 file's frames as its video track tells it: frames
// against the media's duration in its timescale.
std::optional<VideoRate> CVerification::Mp4FrameRate() const
{
    const AVStream& stream = *m_mp4Video.Stream();
    const std::int64_t nFrames = stream.nb_frames;
    const std::int64_t nDuration = m_boxes.nMediaDuration;
    // The formula below takes the timescale from time_base.den alone, which holds just for a
    // numerator of 1.
    if (nFrames <= 0 || nDuration <= 0 || stream.time_base.num != 1)
        return std::nullopt;
    // 250 frames over 128000 ticks of 1/12800 s give 250 * 12800 / 128000, reduced to 25/1.
    // av_reduce returns 0 when the fraction cannot be kept exactly within 1 << 30; StartFrames
    // then falls back on its early rate.
    AVRational rate{0, 1};
    if (av_reduce(&rate.num, &rate.den, nFrames * stream.time_base.den, nDuration, 1 << 30) == 0 || rate.num <= 0)
        return std::nullopt;
    return VideoRate{rate.num, rate.den};
}

// Needs the whole recording read, so OnFinish calls it after the video path has finished.
// Numerators and denominators are compared one by one: 50/2 would not pass for 25/1.
void CVerification::CheckWholeRecordingRate()
{
    const VideoRate rate = ConversionWholeRecordingRate(m_nHeaderFrameRate, m_video, m_lapses).rate;
    if (rate.nNum != m_frameRate.nNum || rate.nDen != m_frameRate.nDen)
        Differ(VerifyCheck::kTiming, -1,
               "the MP4 file's frames follow at " + std::to_string(m_frameRate.nNum) + "/" + std::to_string(m_frameRate.nDen)
                   + " a second; a conversion gives them " + std::to_string(rate.nNum) + "/" + std::to_string(rate.nDen));
}

void CVerification::CheckDecoderSetup()
{
    // Marked as run before any result, so that a check without a difference is told from one that
    // never took place.
    m_report.Check(VerifyCheck::kDecoderSetup).bRan = true;
    AVCodecParameters* pExpected = avcodec_parameters_alloc();
    // avcodec_parameters_free takes the null left by a failed allocation too, so one branch serves
    // both cases.
    if (pExpected == nullptr || m_video.Parser().FillCodecParameters(pExpected) < 0) {
        avcodec_parameters_free(&pExpected);
        Fail(ErrnoFailure(ConversionStage::kReadRecording, ENOMEM, "out of memory"));
        return;
    }
    // Kept in the member for later: Mp4FrameRate and the timing check's Finish use its media
    // duration.
    m_boxes = ReadVideoTrackBoxes(m_mp4Video.Fd(), m_mp4Video.FileBytes());
    const std::string strWhat = DecoderSetupDifference(*m_mp4Video.Context(), *m_mp4Video.Stream(), m_boxes, *pExpected);
    avcodec_parameters_free(&pExpected);
    if (!strWhat.empty())
        Differ(VerifyCheck::kDecoderSetup, -1, strWhat);
}

bool CVerification::OpenMp4()
{
    const std::string& strPath = m_request.strMp4Path;
    if (std::optional<Failure> failure = m_mp4Video.Open(strPath, AVMEDIA_TYPE_VIDEO, true, kIoBufferSize))
        return Fail(std::move(*failure));
    if (m_mp4Video.Stream() == nullptr)
        return Fail(FfmpegFailure(ConversionStage::kReadMp4, AVERROR_INVALIDDATA, "the MP4 file holds no video: " + strPath));
    m_nLengthBytes = LengthPrefixBytes(*m_mp4Video.Stream()->codecpar);
    // A difference and not a failure, so the run goes on: CompareFrame then skips the contents,
    // while frames, times and sound are still checked.
    if (m_nLengthBytes < 0)
        Differ(VerifyCheck::kDecoderSetup, -1, "the MP4 file's video has a decoder configuration that cannot be read");
    return true;
}

bool CVerification::OnStart()
{
    if (!OpenMp4())
        return false;
    if (std::optional<Failure> failure = m_soundCheck.Open(m_request.strMp4Path))
        return Fail(std::move(*failure));
    if (const int nStatus = m_pool.Open(); nStatus != kAacEncodeOk)
        return Fail({ConversionStage::kEncodeAudio, ErrorDomain::kAacStage, nStatus, "the AAC encoder could not be opened"});
    return true;
}

bool CVerification::Fed(int nResult)
{
    // A stop is no failure, so it returns false without recording one.
    if (nResult == CSoundFeed::kStopped)
        return false;
    if (nResult != kAacEncodeOk)
        return Fail({ConversionStage::kEncodeAudio, ErrorDomain::kAacStage, nResult, "the AAC encoder failed"});
    return true;
}

void CVerification::SoundDiffers(int nCheck, const std::string& strWhat)
{
    const VerifyCheck check = nCheck == CSoundCheck::kPackets ? VerifyCheck::kSoundPackets
        : nCheck == CSoundCheck::kEditList                    ? VerifyCheck::kSoundEditList
                                                              : VerifyCheck::kSoundDecoded;
    m_report.Check(check).bRan = true;
    if (!strWhat.empty())
        Differ(check, -1, strWhat);
}

// The packets that the encoders have given so far, each compared with the MP4
// file's next one at the time a conversion gives it, once the sound's start
// is known (the frame it follows, at the frames' rate).
bool CVerification::CompareReadySound()
{
    m_pool.TakeReady(m_waitingSound);
    // Without the frames' rate the sound's start cannot be computed, so packets stay in
    // m_waitingSound for a later call.
    if (m_waitingSound.empty() || !m_bFramesStarted)
        return true;
    if (m_nSoundStart < 0 && m_request.clock == FrameClock::kAudio)
        m_nSoundStart = 0; // the sound is the clock
    if (m_nSoundStart < 0) {
        // Negative while the frame that the sound follows is not known; the packets go on waiting.
        const std::int64_t nFrame = m_video.FrameBeforeMark();
        if (nFrame < 0)
            return true;
        m_nSoundStart = FrameTimeInSamples(nFrame, m_frameRate);
    }
    const auto nFrameSamples = static_cast<std::int64_t>(m_pool.FrameSamples());
    const std::int64_t nSoundEnd = m_nSoundStart + m_pool.SamplesAdded();
    for (const CAudioEncoderPool::Packet& packet : m_waitingSound) {
        const std::optional<AacPacketTime> time =
            ConvertedPacketTime(packet.nFrame, nFrameSamples, kLeadingSilenceFrames, m_nSoundStart, nSoundEnd);
        // A packet without a time is passed over. Expect returns false when reading the MP4 file
        // fails; a packet that differs is told through the SoundDiffers callback instead.
        if (time && !m_soundCheck.Expect(packet.data, time->nPts, time->nDuration, m_nSoundStart))
            return Fail(*m_soundCheck.ReadFailure());
    }
    m_waitingSound.clear();
    return true;
}

// The next video sample of the MP4 file. False at the end of the file, or
// when reading failed.
bool CVerification::NextVideoSample(PacketPtr& sample)
{
    if (m_bVideoEnded)
        return false;
    sample.reset(av_packet_alloc());
    if (!sample)
        return Fail(ErrnoFailure(ConversionStage::kReadMp4, ENOMEM, "out of memory"));
    const int nStatus = m_mp4Video.Next(sample.get(), static_cast<std::int64_t>(kMaxAccessUnitBytes));
    // A sample over the limit is treated as the end of the file once it is reported: it and the
    // samples behind it are not counted. nMp4Frames is still its index, being the number of
    // samples before it.
    if (nStatus == AVERROR_EOF || nStatus == CMp4TrackReader::kSampleTooLong) {
        m_bVideoEnded = true;
        if (nStatus == CMp4TrackReader::kSampleTooLong) // not read: no frame of a recording is held that long
            Differ(VerifyCheck::kPicture, m_report.nMp4Frames, "the MP4 file's sample is longer than "
                                            + std::to_string(kMaxAccessUnitBytes >> 20) + " MiB");
        return false;
    }
    // False stands for the end as well as for a failure; callers tell them apart by
    // m_pass.Failed().
    if (nStatus < 0)
        return Fail(FfmpegFailure(ConversionStage::kReadMp4, nStatus, FfmpegReason(nStatus, m_request.strMp4Path)));
    ++m_report.nMp4Frames;
    m_videoPts.push_back(sample->pts);
    return true;
}

void CVerification::CompareFrame(std::int64_t nFrame, const AccessUnit& unit, const AVPacket& sample)
{
    if (m_nLengthBytes < 0)
        return;
    std::vector<NalBytes> mp4Nals;
    const auto nSampleBytes = static_cast<std::size_t>(sample.size);
    if (m_nLengthBytes == 0)
        mp4Nals = AnnexBNals(sample.data, nSampleBytes);
    else if (!LengthPrefixedNals(sample.data, nSampleBytes, m_nLengthBytes, mp4Nals))
        return Differ(VerifyCheck::kPicture, nFrame, "the MP4 file's sample is malformed (a NAL unit's length runs past its end)");
    const std::vector<NalBytes> recordingNals = AnnexBNals(unit.packet->data, static_cast<std::size_t>(unit.packet->size));
    if (const std::string strWhat = CompareNals(recordingNals, mp4Nals); !strWhat.empty())
        Differ(VerifyCheck::kPicture, nFrame, strWhat);
}

int CVerification::OnAccessUnit(AccessUnit& unit)
{
    // Frames are numbered from 0 in the order they arrive, and the nth is paired with the nth MP4
    // sample, so one lost sample shifts the comparisons after it.
    const std::int64_t nFrame = m_report.nRecordingFrames++;
    PacketPtr sample;
    if (NextVideoSample(sample)) {
        CompareFrame(nFrame, unit, *sample);
        if (m_timing)
            m_timing->Compare(nFrame, *unit.packet, *sample);
    }
    else if (m_pass.Failed())
        return AVERROR_EXIT;
    return 0;
}

bool CVerification::OnAlaw(const unsigned char* pData, std::size_t nBytes)
{
    // An A-law byte is one sample, so 400 bytes are 50 ms.
    m_report.nRecordingSamples += static_cast<std::int64_t>(nBytes);
    const auto nOffset = static_cast<std::int64_t>(m_video.BytesAdded());
    return Fed(m_feed.AddAlaw(nOffset, pData, nBytes, m_stop)) && CompareReadySound();
}

bool CVerification::OnFault(std::uint64_t nOffset, ScanEnd kind)
{
    m_report.faults.push_back(SalvagedFault(nOffset, kind));
    return true;
}

// The MP4 file's frames after the recording's last.
bool CVerification::ReadRestOfVideo()
{
    PacketPtr sample;
    // NextVideoSample has already counted the sample, so its index is the count less one.
    while (NextVideoSample(sample))
        Differ(VerifyCheck::kPicture, m_report.nMp4Frames - 1, "not in the recording");
    return !m_pass.Failed();
}

void CVerification::CheckCounts()
{
    m_report.nFramesLeftOut = m_video.FramesDropped();
    if (m_report.nRecordingFrames == m_report.nMp4Frames)
        return;
    const std::string strCounts = " (the MP4 file holds " + std::to_string(m_report.nMp4Frames)
        + " frames, the recording " + std::to_string(m_report.nRecordingFrames) + ")";
    // With 100 frames recorded and 98 in the file, the first missing is frame 98, which equals the
    // file's count.
    if (m_report.nRecordingFrames > m_report.nMp4Frames)
        Differ(VerifyCheck::kPicture, m_report.nMp4Frames, "missing from the MP4 file" + strCounts);
    else if (CheckOutcome& picture = m_report.Check(VerifyCheck::kPicture); picture.nFrame == m_report.nRecordingFrames) {
        // The counts are added just when the picture's first difference is the first surplus
        // frame; with 98 recorded that is frame 98. The report's own text is a separate copy and
        // is extended apart.
        picture.strDifference += strCounts; // the first frame "not in the recording"
        if (m_report.nDifferentFrame == m_report.nRecordingFrames)
            m_report.strDifference += strCounts;
    }
}

// The MP4 file's sound covers the recording's, from where the engine's
// silence in front of it ends (the file's edit list may have cut that
// silence from what the decoder gives already).
void CVerification::CheckSound()
{
    const Mp4Sound& sound = m_soundCheck.Sound();
    if (m_report.nRecordingSamples == 0)
        return;
    m_report.Check(VerifyCheck::kSound).bRan = true;
    const std::string strRecording = "; the recording has " + std::to_string(m_report.nRecordingSamples) + " samples";
    if (!sound.bPresent)
        return Differ(VerifyCheck::kSound, -1, "the MP4 file has no sound" + strRecording);
    if (sound.bUndecodable)
        return Differ(VerifyCheck::kSound, -1, "the MP4 file's sound does not decode");
    if (sound.nDecodedSamples == 0 || sound.nFirstPacketPts == AV_NOPTS_VALUE)
        return Differ(VerifyCheck::kSound, -1, "the MP4 file's sound is empty" + strRecording);
    const AVRational sampleBase{1, sound.nSampleRate};
    // kLeadingSilenceFrames is counted in AAC frames, so it is turned into samples and then into
    // ticks of the sound track.
    const std::int64_t nSoundStart = sound.nFirstPacketPts
        + av_rescale_q(static_cast<std::int64_t>(kLeadingSilenceFrames) * sound.nFrameSamples, sampleBase, sound.timeBase);
    // With a tick of one sample, a start at 2048, decoding from 0 and 10000 samples decoded leave
    // 7952. If decoding begins behind the start the value is negative, and the clamp below then
    // subtracts nothing.
    const std::int64_t nSamplesBefore = av_rescale_q(nSoundStart - sound.nFirstDecodedPts, sound.timeBase, sampleBase);
    m_report.nMp4Samples = sound.nDecodedSamples - std::max<std::int64_t>(0, nSamplesBefore);
    // More samples are accepted, since AAC frames have a fixed size and the last one may be
    // padded.
    if (m_report.nMp4Samples < m_report.nRecordingSamples)
        return Differ(VerifyCheck::kSound, -1, "the MP4 file's sound decodes to " + std::to_string(m_report.nMp4Samples)
                              + " samples, fewer than the recording's " + std::to_string(m_report.nRecordingSamples));
    CheckSoundStart(nSoundStart);
}

// The sound starts with the frame that the recording's first audio packet
// follows (with the sound as the clock, with the picture).
void CVerification::CheckSoundStart(std::int64_t nSoundStart)
{
    // Sorted into display order, because with B-frames the file's order differs; nFrame then
    // indexes the pictures as they are shown.
    std::vector<std::int64_t> pts = m_videoPts;
    std::sort(pts.begin(), pts.end());
    const std::int64_t nFrame = m_request.clock == FrameClock::kAudio ? 0 : m_video.FrameBeforeMark();
    if (pts.empty() || nFrame < 0 || nFrame >= static_cast<std::int64_t>(pts.size()))
        return;
    const AVRational videoBase = m_mp4Video.Stream()->time_base;
    // Both times count from the first picture: 25600 ticks of 1/12800 s put the sound at 2.000 s,
    // and a start at 2.002 s would exceed the tolerance.
    m_report.dExpectedSoundStart = static_cast<double>(pts[nFrame] - pts[0]) * av_q2d(videoBase);
    m_report.dSoundStart =
        static_cast<double>(nSoundStart) * av_q2d(m_soundCheck.Sound().timeBase) - static_cast<double>(pts[0]) * av_q2d(videoBase);
    if (std::abs(m_report.dSoundStart - m_report.dExpectedSoundStart) > kSoundStartTolerance)
        Differ(VerifyCheck::kSound, -1, "the sound starts " + Seconds(m_report.dSoundStart) + " after the first picture; the recording "
                       + "puts it at " + Seconds(m_report.dExpectedSoundStart) + " (with frame "
                       + std::to_string(nFrame) + ")");
}

// The rest of the sound: the encoders' last packets, the MP4 file's further
// ones, and what the whole of both says.
bool CVerification::FinishSound()
{
    if (!Fed(m_feed.Place(m_stop)))
        return false;
    std::vector<CAudioEncoderPool::Packet> packets;
    if (const int nFailure = m_pool.Finish(packets, m_stop); nFailure != kAacEncodeOk)
        return Fed(nFailure);
    if (m_stop.stop_requested())
        return false;
    std::move(packets.begin(), packets.end(), std::back_inserter(m_waitingSound));
    if (!CompareReadySound())
        return false;
    // -1 when nothing was recorded or the start never became known, so no end can be given.
    const std::int64_t nSoundEnd =
        m_report.nRecordingSamples > 0 && m_nSoundStart >= 0 ? m_nSoundStart + m_pool.SamplesAdded() : -1;
    if (!m_soundCheck.Finish(m_pool.DecoderConfig(), nSoundEnd))
        return Fail(*m_soundCheck.ReadFailure());
    m_report.nSoundPackets = m_soundCheck.PacketsCompared();
    m_report.bSoundDecoded = m_soundCheck.Comparison() == SoundComparison::kDecoded;
    m_report.nLowestSnrSecond = m_soundCheck.LowestSecond();
    m_report.dLowestSnrDb = m_soundCheck.LowestSnrDb();
    return true;
}

bool CVerification::FinishHashes()
{
    m_report.strRecordingSha256 = m_pass.RecordingSha256();
    const int nError = m_mp4Video.FinishHash(m_report.strMp4Sha256, m_stop);
    if (nError == ECANCELED)
        return false; // stopped
    if (nError != 0)
        return Fail(ErrnoFailure(ConversionStage::kReadMp4, nError, ErrnoReason(nError, m_request.strMp4Path)));
    return true;
}

// The recording was read through: the MP4 file's further frames, its sound,
// the counts and the hashes.
bool CVerification::OnFinish()
{
    m_report.Check(VerifyCheck::kPicture).bRan = true;
    // For a recording that ended before ConversionOpensMp4 held; it must precede Finish, so that
    // frames given out there are timed.
    if (m_video.FramesKept() > 0 && !m_bFramesStarted && !StartFrames())
        return false;
    if (const int nStatus = m_video.Finish(); nStatus < 0)
        return m_pass.Failed() ? false : Fail(*VideoFailure(nStatus));
    if (m_timing)
        m_timing->Finish(m_boxes.nMediaDuration);
    if (m_timing && m_request.clock == FrameClock::kHeaderRate)
        CheckWholeRecordingRate();
    // After m_video.Finish, because access units that arrive from it still take their samples;
    // read earlier, those samples would be reported as not in the recording.
    if (!ReadRestOfVideo())
        return false;
    if (!FinishSound())
        return false;
    // Needs the counts of both sides complete, and CheckSound needs what FinishSound has gathered.
    CheckCounts();
    CheckSound();
    return FinishHashes();
}

} // namespace

const char* VerifyCheckName(VerifyCheck check)
{
    // Without a default label, compilers can warn of an enumerator that has no case; the return
    // below serves values outside the enumeration.
    switch (check) {
    case VerifyCheck::kPicture: return "picture";
    case VerifyCheck::kTiming: return "timing";
    case VerifyCheck::kDecoderSetup: return "decoder_setup";
    case VerifyCheck::kSound: return "sound";
    case VerifyCheck::kSoundPackets: return "sound_packets";
    case VerifyCheck::kSoundEditList: return "sound_edit_list";
    case VerifyCheck::kSoundDecoded: return "sound_decoded";
    }
    return "picture";
}

ConversionResult VerifyMp4(const VerifyRequest& request, VerificationReport& report, std::stop_token stop)
{
    // Clears what an earlier run left, as Differ keeps the first difference it finds.
    report = {};
    const CScopedLogTag tag(std::filesystem::path(request.strMp4Path).filename().string());
    ForwardFfmpegLog();
    // Declared before the CVerification that refers to it, so it is destroyed after it. Hashing is
    // switched on because FinishHashes reads the recording's digest from the pass.
    CRecordingPass pass(request.strRecordingPath, {.bSalvage = request.bSalvage, .bHash = true}, std::move(stop));
    try {
        // std::bad_alloc and std::system_error, which std::thread throws when it cannot start,
        // become a failed result here and do not reach the caller.
        return CVerification(pass, request, report).Run();
    } catch (const std::bad_alloc&) { // before the pass ran
        return FailedResult(ErrnoFailure(ConversionStage::kReadRecording, ENOMEM, "out of memory"));
    } catch (const std::system_error& error) {
        return FailedResult(ThreadFailure(ConversionStage::kReadRecording, error.code().value()));
    }
}
