#include "convert/verify/sound_check.h"

#include "convert/audio/alaw.h"
#include "convert/mp4/mp4_track_reader.h"
#include "convert/support/failure_reasons.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kSampleRate = 8000;
// The sound's samples lie in small chunks apart from each other: small reads.
constexpr int kSoundBufferBytes = 16 * 1024;
// An AAC packet of one channel holds at most 768 bytes: a longer sample is
// not read (a damaged or foreign file cannot make the reader hold more).
constexpr std::int64_t kMaxSoundPacketBytes = 64 * 1024;
// A second's signal counts as at least this loud (-40 dBFS), so that the
// quiet of a lapse is held to the same absolute noise as soft sound.
constexpr double kQuietestSignal = 32768.0 * 0.01;

// The band that the sound is compared in: FAAC keeps 8000 Hz sound up to
// about 3.3 kHz (a 3.5 kHz tone decodes to nothing), and another build may
// cut elsewhere near it. Both sides pass the same filter, a sixth-order
// Butterworth low-pass, so that their difference is the coding's in the
// band.
constexpr double kCompareBandHz = 3000.0;
constexpr double kButterworthQ[] = {0.5176, 0.7071, 1.9319};

std::string Seconds(double dSeconds)
{
    char szText[32];
    std::snprintf(szText, sizeof szText, "%.3f s", dSeconds);
    return szText;
}

std::string At(std::int64_t nSamples) { return Seconds(static_cast<double>(nSamples) / kSampleRate); }

std::string Decibels(double dDb)
{
    char szText[32];
    std::snprintf(szText, sizeof szText, "%.1f dB", std::round(dDb * 10.0) / 10.0 + 0.0); // never "-0.0"
    return szText;
}

} // namespace

CLowPass::CLowPass()
{
    const double dW = 2.0 * M_PI * kCompareBandHz / kSampleRate;
    for (std::size_t i = 0; i < m_stages.size(); ++i) {
        const double dAlpha = std::sin(dW) / (2.0 * kButterworthQ[i]);
        const double dA0 = 1.0 + dAlpha;
        Stage& stage = m_stages[i];
        stage.b0 = stage.b2 = (1.0 - std::cos(dW)) / 2.0 / dA0;
        stage.b1 = (1.0 - std::cos(dW)) / dA0;
        stage.a1 = -2.0 * std::cos(dW) / dA0;
        stage.a2 = (1.0 - dAlpha) / dA0;
    }
}

double CLowPass::Filter(double dSample)
{
    for (Stage& stage : m_stages) {
        const double dOut = stage.b0 * dSample + stage.z1;
        stage.z1 = stage.b1 * dSample - stage.a1 * dOut + stage.z2;
        stage.z2 = stage.b2 * dSample - stage.a2 * dOut;
        dSample = dOut;
    }
    return dSample;
}

struct CSoundCheck::Codec {
    AVCodecContext* pDecoder = nullptr;
    AVFrame* pFrame = nullptr;
    AVPacket* pPacket = nullptr;
    ~Codec()
    {
        avcodec_free_context(&pDecoder);
        av_frame_free(&pFrame);
        av_packet_free(&pPacket);
    }
};

CSoundCheck::CSoundCheck(DifferFn differ) : m_differ(std::move(differ)), m_reader(std::make_unique<CMp4TrackReader>()) {}
CSoundCheck::~CSoundCheck() = default;

std::optional<Failure> CSoundCheck::Open(const std::string& strPath)
{
    m_strPath = strPath;
    if (std::optional<Failure> failure = m_reader->Open(strPath, AVMEDIA_TYPE_AUDIO, false, kSoundBufferBytes))
        return failure;
    const AVStream* pStream = m_reader->Stream();
    if (pStream == nullptr)
        return std::nullopt;
    m_sound.bPresent = true;
    m_sound.timeBase = pStream->time_base;
    m_boxes = ReadSoundTrackBoxes(m_reader->Fd(), m_reader->FileBytes());
    m_codec = std::make_unique<Codec>();
    const AVCodec* pCodec = avcodec_find_decoder(pStream->codecpar->codec_id);
    m_codec->pDecoder = pCodec != nullptr ? avcodec_alloc_context3(pCodec) : nullptr;
    m_codec->pFrame = av_frame_alloc();
    m_codec->pPacket = av_packet_alloc();
    if (m_codec->pDecoder == nullptr || m_codec->pFrame == nullptr || m_codec->pPacket == nullptr
        || avcodec_parameters_to_context(m_codec->pDecoder, pStream->codecpar) < 0)
        return ErrnoFailure(ConversionStage::kReadMp4, ENOMEM, "out of memory");
    m_codec->pDecoder->pkt_timebase = pStream->time_base;
    if (avcodec_open2(m_codec->pDecoder, pCodec, nullptr) < 0)
        m_sound.bUndecodable = true;
    else
        m_sound.nSampleRate = m_codec->pDecoder->sample_rate;
    return std::nullopt;
}

// The duration of the MP4 file's packet n, from the track's own table (the
// demuxer gives the last packet a whole frame).
std::int64_t CSoundCheck::Mp4Duration()
{
    while (m_nDurationEntry < m_boxes.durations.size() && m_nDurationUsed >= m_boxes.durations[m_nDurationEntry].first) {
        ++m_nDurationEntry;
        m_nDurationUsed = 0;
    }
    if (m_nDurationEntry == m_boxes.durations.size())
        return -1;
    ++m_nDurationUsed;
    const std::int64_t nTicks = m_boxes.durations[m_nDurationEntry].second;
    return m_boxes.nMediaTimescale == 0 ? -1 : av_rescale(nTicks, kSampleRate, m_boxes.nMediaTimescale);
}

bool CSoundCheck::NextMp4Packet()
{
    if (m_bMp4Ended || !m_sound.bPresent)
        return false;
    av_packet_unref(m_codec->pPacket);
    const int nStatus = m_reader->Next(m_codec->pPacket, kMaxSoundPacketBytes);
    if (nStatus < 0) {
        m_bMp4Ended = true;
        if (nStatus == CMp4TrackReader::kSampleTooLong)
            NoteDifference(m_firstBytes, m_nMp4Packets, 0, "the MP4 file's packet is longer than 64 KiB");
        else if (nStatus != AVERROR_EOF)
            m_failure = FfmpegFailure(ConversionStage::kReadMp4, nStatus, FfmpegReason(nStatus, m_strPath));
        Decode(nullptr); // the decoder's last frames
        Pair();
        return false;
    }
    if (m_sound.nFirstPacketPts == AV_NOPTS_VALUE)
        m_sound.nFirstPacketPts = m_codec->pPacket->pts;
    ++m_nMp4Packets;
    Decode(m_codec->pPacket);
    return true;
}

void CSoundCheck::NoteDifference(PacketDifference& first, std::int64_t nPacket, std::int64_t nPts,
                                 const std::string& strWhat)
{
    if (first.nPacket < 0)
        first = {nPacket, "packet " + std::to_string(nPacket) + " (at " + At(nPts) + "): " + strWhat};
}

bool CSoundCheck::Expect(const std::vector<std::uint8_t>& data, std::int64_t nPts, std::int64_t nDuration,
                         std::int64_t nSoundStart)
{
    const std::int64_t nPacket = m_nExpected++;
    if (nPacket == 0) {
        m_nFirstExpectedPts = nPts;
        m_nSoundStart = nSoundStart;
    }
    if (!NextMp4Packet())
        return !m_failure;
    const AVPacket& mp4 = *m_codec->pPacket;
    const std::int64_t nMp4Pts = av_rescale_q(mp4.pts, m_sound.timeBase, AVRational{1, kSampleRate});
    if (nPacket == 0) {
        // An empty edit in front of the sound is in the movie's ticks.
        const std::int64_t nTick = m_boxes.nMovieTimescale > 0 ? (kSampleRate + m_boxes.nMovieTimescale - 1) / m_boxes.nMovieTimescale : 0;
        if (std::abs(nMp4Pts - nPts) <= nTick)
            m_nShift = nMp4Pts - nPts;
    }
    if (nMp4Pts - m_nShift != nPts)
        NoteDifference(m_firstTime, nPacket, nPts, "starts at " + At(nMp4Pts) + " in the MP4 file");
    if (const std::int64_t nMp4Duration = Mp4Duration(); nMp4Duration != nDuration)
        NoteDifference(m_firstTime, nPacket, nPts, "lasts " + std::to_string(nMp4Duration) + " samples in the MP4 file, "
                                                   + std::to_string(nDuration) + " in the recording's encoding");
    std::vector<std::uint8_t> expected = data;
    if (m_bOtherEncoder && !expected.empty())
        expected.back() ^= 0x01;
    const auto nMp4Bytes = static_cast<std::size_t>(mp4.size);
    const std::size_t nCommon = std::min(nMp4Bytes, expected.size());
    const auto nSame = static_cast<std::size_t>(std::mismatch(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(nCommon), mp4.data).first - expected.begin());
    if (nPacket == 0 && nSame == nCommon && nMp4Bytes == expected.size())
        StopMeasuring();
    if (nSame < nCommon)
        NoteDifference(m_firstBytes, nPacket, nPts, "its bytes differ from byte " + std::to_string(nSame) + " on");
    else if (nMp4Bytes != expected.size())
        NoteDifference(m_firstBytes, nPacket, nPts, "it is " + std::to_string(expected.size()) + " bytes long in the recording's encoding, "
                                                    + std::to_string(nMp4Bytes) + " in the MP4 file");
    return true;
}

void CSoundCheck::Decode(const AVPacket* pPacket)
{
    if (m_sound.bUndecodable)
        return;
    int nStatus = avcodec_send_packet(m_codec->pDecoder, pPacket);
    while (nStatus >= 0) {
        nStatus = avcodec_receive_frame(m_codec->pDecoder, m_codec->pFrame);
        if (nStatus < 0)
            break;
        if (m_sound.nFirstDecodedPts == AV_NOPTS_VALUE)
            m_sound.nFirstDecodedPts = m_codec->pFrame->best_effort_timestamp;
        // Not the first frame's: when the sound starts within the first
        // frame's length, the edit list cuts the part of the leading silence
        // before the picture's start from it.
        m_sound.nFrameSamples = std::max<std::int64_t>(m_sound.nFrameSamples, m_codec->pFrame->nb_samples);
        m_sound.nDecodedSamples += m_codec->pFrame->nb_samples;
        TakeDecoded(*m_codec->pFrame);
        av_frame_unref(m_codec->pFrame);
    }
    if (nStatus != AVERROR(EAGAIN) && nStatus != AVERROR_EOF)
        m_sound.bUndecodable = true;
}

// The decoded samples from the sound's start on, one after another (their
// times are the packets' own, compared already).
void CSoundCheck::TakeDecoded(const AVFrame& frame)
{
    if (frame.format != AV_SAMPLE_FMT_FLTP && frame.format != AV_SAMPLE_FMT_FLT)
        return;
    const auto* pSamples = reinterpret_cast<const float*>(frame.extended_data[0]);
    const int nStep = frame.format == AV_SAMPLE_FMT_FLT ? frame.ch_layout.nb_channels : 1;
    std::int64_t nSkip = 0;
    if (!m_bDecodedPlaced) {
        m_bDecodedPlaced = true;
        const std::int64_t nAt = av_rescale_q(frame.best_effort_timestamp, m_sound.timeBase, AVRational{1, kSampleRate});
        const std::int64_t nFrom = nAt - (m_nSoundStart + m_nShift);
        nSkip = std::max<std::int64_t>(0, -nFrom);
        m_decoded.insert(m_decoded.end(), static_cast<std::size_t>(std::clamp<std::int64_t>(nFrom, 0, kSampleRate)), 0.0f);
    }
    if (!m_bMeasuring)
        return;
    for (std::int64_t i = nSkip; i < frame.nb_samples; ++i)
        m_decoded.push_back(pSamples[i * nStep] * 32768.0f);
    Pair();
}

// Only an encoding whose first packet differs falls back to the decoded
// sound: once it matches, nothing more is measured.
void CSoundCheck::StopMeasuring()
{
    m_bMeasuring = false;
    m_recorded = {};
    m_decoded = {};
}

void CSoundCheck::AddRecorded(const unsigned char* pCodes, std::size_t nCodes)
{
    if (!m_bMeasuring)
        return;
    for (std::size_t i = 0; i < nCodes; ++i)
        m_recorded.push_back(static_cast<float>(ALawToLinear(pCodes[i])));
    m_nRecordedSamples += static_cast<std::int64_t>(nCodes);
    Pair();
}

// The recorded sound that the MP4 file's lacks once it ended is held against
// silence.
void CSoundCheck::Pair()
{
    if (!m_sound.bPresent || m_sound.bUndecodable)
        return StopMeasuring(); // the sound check names it
    while (!m_recorded.empty() && (!m_decoded.empty() || m_bMp4Ended)) {
        const double dRecorded = m_recordedBand.Filter(m_recorded.front());
        const double dDecoded = m_decoded.empty() ? 0.0 : m_decoded.front();
        const double dError = dRecorded - m_decodedBand.Filter(dDecoded);
        m_recorded.pop_front();
        if (!m_decoded.empty())
            m_decoded.pop_front();
        m_dSignal += dRecorded * dRecorded;
        m_dNoise += dError * dError;
        if (++m_nSecondSamples == kSampleRate)
            CloseSecond();
    }
}

void CSoundCheck::CloseSecond()
{
    if (m_nSecondSamples == 0)
        return;
    const double dSignal = std::max(m_dSignal, static_cast<double>(m_nSecondSamples) * kQuietestSignal * kQuietestSignal);
    const double dSnr = 10.0 * std::log10(dSignal / std::max(m_dNoise, 1e-9));
    if (m_nLowestSecond < 0 || dSnr < m_dLowestSnr) {
        m_nLowestSecond = m_nSecond;
        m_dLowestSnr = dSnr;
    }
    if (dSnr < kSoundSnrFloorDb && m_nFirstLow < 0) {
        m_nFirstLow = m_nSecond;
        m_dFirstLowSnr = dSnr;
    }
    ++m_nSecond;
    m_nSecondSamples = 0;
    m_dSignal = m_dNoise = 0.0;
}

bool CSoundCheck::Finish(const std::vector<std::uint8_t>& decoderConfig, std::int64_t nSoundEnd)
{
    while (NextMp4Packet()) {
    }
    if (m_failure)
        return false;
    if (nSoundEnd < 0 || !m_sound.bPresent)
        return true;
    Pair();
    CloseSecond();
    CheckEditList(m_nFirstExpectedPts, nSoundEnd);
    Decide(decoderConfig);
    return true;
}

// The edit list presents the recorded sound from its start (an empty edit
// before it) to its end, its media cut where the recorded sound begins in
// the track (after the encoder's delay): durations in the movie's ticks,
// rounded.
void CSoundCheck::CheckEditList(std::int64_t nFirstPts, std::int64_t nSoundEnd)
{
    m_differ(kEditList, {});
    const std::uint32_t nMovie = m_boxes.nMovieTimescale;
    const std::int64_t nExpectedFrom = std::max<std::int64_t>(0, m_nSoundStart);
    const std::string strRecording = "; the recording's sound is presented from " + At(nExpectedFrom) + " to " + At(nSoundEnd);
    std::vector<SoundTrackEdit> edits = m_boxes.edits;
    std::int64_t nEmpty = 0;
    if (!edits.empty() && edits.front().nMediaTime == -1) {
        nEmpty = edits.front().nDuration;
        edits.erase(edits.begin());
    }
    if (edits.size() != 1 || nMovie == 0 || m_boxes.nMediaTimescale != kSampleRate || edits[0].nRate != 0x10000)
        return m_differ(kEditList, "the sound track's edit list is not one of the recorded sound (" + std::to_string(m_boxes.edits.size())
                                       + " edits, media timescale " + std::to_string(m_boxes.nMediaTimescale) + ")");
    const std::int64_t nTick = (kSampleRate + nMovie - 1) / nMovie;
    const std::int64_t nFrom = av_rescale(nEmpty, kSampleRate, nMovie);
    const std::int64_t nTo = nFrom + av_rescale(edits[0].nDuration, kSampleRate, nMovie);
    if (edits[0].nMediaTime != nExpectedFrom - nFirstPts || std::abs(nFrom - nExpectedFrom) > nTick
        || std::abs(nTo - nSoundEnd) > nTick)
        m_differ(kEditList, "the sound track's edit list presents its sound from " + At(nFrom) + " to " + At(nTo)
                                + " (media from " + At(edits[0].nMediaTime) + ")" + strRecording);
}

// Which comparison stands: the packets', or (where another FAAC build made
// them) the decoded sound's.
void CSoundCheck::Decide(const std::vector<std::uint8_t>& decoderConfig)
{
    m_differ(kPackets, {});
    m_comparison = SoundComparison::kPackets;
    const AVCodecParameters* pParameters = m_reader->Stream()->codecpar;
    const bool bSameConfig = pParameters->extradata_size == static_cast<int>(decoderConfig.size())
        && std::equal(decoderConfig.begin(), decoderConfig.end(), pParameters->extradata);
    if (m_firstTime.nPacket >= 0 && (m_firstBytes.nPacket < 0 || m_firstTime.nPacket <= m_firstBytes.nPacket))
        return m_differ(kPackets, m_firstTime.strWhat);
    if (m_nMp4Packets != m_nExpected) {
        const std::int64_t nFirst = std::min(m_nMp4Packets, m_nExpected);
        if (m_firstBytes.nPacket >= 0 && m_firstBytes.nPacket <= nFirst)
            return m_differ(kPackets, m_firstBytes.strWhat);
        return m_differ(kPackets, "the MP4 file's sound has " + std::to_string(m_nMp4Packets) + " packets, the recording's encoding "
                                      + std::to_string(m_nExpected) + " (from packet " + std::to_string(nFirst) + " on)");
    }
    if (m_firstBytes.nPacket < 0)
        return;
    if (m_firstBytes.nPacket > 0 || !bSameConfig)
        return m_differ(kPackets, m_firstBytes.strWhat);
    // The first packet differs, every time and the count agree.
    m_comparison = SoundComparison::kDecoded;
    m_differ(kDecodedLevel, {});
    if (m_nFirstLow >= 0)
        m_differ(kDecodedLevel, "second " + std::to_string(m_nFirstLow) + " of the sound (from " + At(m_nFirstLow * kSampleRate)
                                    + " on): the MP4 file's decoded sound is the recording's at a signal-to-noise ratio of "
                                    + Decibels(m_dFirstLowSnr) + ", below the floor of " + Decibels(kSoundSnrFloorDb));
}
