#include "convert/recording/recording_info.h"

#include "convert/recording/recording_pass.h"
#include "convert/support/failure_reasons.h"
#include "convert/video/video_path.h"

#include <algorithm>

namespace {

// Counts what the scanner finds; the video is cut into access units by the
// engine's own video path.
class CInfoConsumer : public IRecordingConsumer, private IAccessUnitSink {
public:
    CInfoConsumer(CRecordingPass& pass, RecordingInfo& info) : m_pass(pass), m_info(info)
    {
        m_pass.Video().ObserveFrames(*this);
        m_pass.Video().TellFrames(m_lapses);
        m_lapses.FollowSoundClock();
    }

private:
    bool OnStart() override
    {
        m_info.nBytes = m_pass.Size();
        return true;
    }
    bool OnAlaw(const unsigned char*, std::size_t nBytes) override;
    bool OnInfoHeader(int nFrameRate) override;
    void TakeLapses();
    bool OnInfoHeaderAt(std::uint64_t nOffset, const unsigned char* pHeader, std::size_t nBytes, bool) override;
    bool OnCutPacket(std::uint64_t nOffset, std::size_t nBytes) override;
    bool OnFault(std::uint64_t nOffset, ScanEnd kind) override;
    std::optional<Failure> VideoFailure(int nStatus) override;
    bool TakesMalformedEnd(const ScanOutcome& outcome) override;
    void OnScanned(const ScanOutcome& outcome) override;
    int OnAccessUnit(AccessUnit& unit) override;

    CRecordingPass& m_pass;
    RecordingInfo& m_info;
    int m_nHighestOrder = 0; // since the last picture that resets the order
    CSoundLapses m_lapses;
};

bool CInfoConsumer::OnAlaw(const unsigned char*, std::size_t nBytes)
{
    ++m_info.nAudioPackets;
    m_info.nAudioSamples += static_cast<std::int64_t>(nBytes);
    m_lapses.AddAudio(static_cast<std::int64_t>(m_pass.Video().BytesAdded()), static_cast<std::int64_t>(nBytes));
    TakeLapses();
    return true;
}

// The header's rate is the one a conversion uses: the sound is placed as it
// comes (else at the end).
bool CInfoConsumer::OnInfoHeader(int nFrameRate)
{
    if (nFrameRate != 0 && !m_lapses.FrameRateSet())
        m_lapses.SetFrameRate({nFrameRate, 1});
    return true;
}

void CInfoConsumer::TakeLapses()
{
    std::int64_t nSilence = 0;
    std::int64_t nSamples = 0;
    while (m_lapses.TakePlaced(nSilence, nSamples)) {
    }
}

bool CInfoConsumer::OnInfoHeaderAt(std::uint64_t nOffset, const unsigned char* pHeader, std::size_t nBytes, bool)
{
    if (!m_info.bInfoHeader) {
        m_info.bInfoHeader = true;
        m_info.nBytesBeforeInfoHeader = nOffset;
        m_info.nHeaderRateByte = nBytes > kFrameRateOffset ? pHeader[kFrameRateOffset] : -1;
    } else {
        ++m_info.nFurtherInfoHeaders;
        if (m_info.furtherInfoHeaders.size() < kListedOffsets)
            m_info.furtherInfoHeaders.push_back(nOffset);
    }
    if (nBytes < kInfoHeaderBytes)
        m_info.faults.push_back({nOffset, "info header cut by the end of the recording (" + std::to_string(nBytes)
                                              + " of 16 bytes)"});
    return true;
}

bool CInfoConsumer::OnCutPacket(std::uint64_t nOffset, std::size_t nBytes)
{
    m_info.faults.push_back({nOffset, "audio packet cut by the end of the recording (" + std::to_string(nBytes)
                                          + " bytes of it)"});
    return true;
}

bool CInfoConsumer::OnFault(std::uint64_t nOffset, ScanEnd kind)
{
    m_info.faults.push_back(SalvagedFault(nOffset, kind));
    return true;
}

std::optional<Failure> CInfoConsumer::VideoFailure(int nStatus)
{
    return FfmpegFailure(ConversionStage::kParseVideo, nStatus, FfmpegReason(nStatus, m_pass.Path()));
}

// A malformed packet ends what can be counted; it is a fault of the
// recording, not a failure to read it.
bool CInfoConsumer::TakesMalformedEnd(const ScanOutcome& outcome)
{
    m_info.faults.push_back(MalformedPacketFault(outcome.nFaultOffset, outcome.end));
    m_info.faults.back().strKind += " (the scan ends here)";
    return true;
}

// The frames a conversion writes (the video path leaves out those before the
// first parameter sets).
int CInfoConsumer::OnAccessUnit(AccessUnit& unit)
{
    if (unit.bResetsOrder || m_info.nFrames == 0)
        m_nHighestOrder = unit.nPictureOrder;
    else if (unit.nPictureOrder < m_nHighestOrder)
        m_info.bBFrames = true;
    m_nHighestOrder = std::max(m_nHighestOrder, unit.nPictureOrder);
    ++m_info.nFrames;
    if (unit.nFields == 2) {
        ++m_info.nFieldPairs;
        m_info.nFieldPairsTopFirst += unit.structure == PictureStructure::kTopField ? 1 : 0;
    }
    m_info.nLoneFields += unit.nFields == 1 ? 1 : 0;
    return 0;
}

// Where the sound is placed until its own clock tells more: the header's
// rate, else as a conversion takes it early.
VideoRate EarlyFrameRate(const RecordingInfo& info, int nHeaderFrameRate, const CVideoPath& video)
{
    return ChooseFrameRate(nHeaderFrameRate, info.streamRate,
                           FrameRateFromSound(video.FramesFromMark(), info.nAudioSamples))
        .rate;
}

// The rate from the whole recording: the header's while the sound's clock
// keeps with it, else the sound's.
void DecideFrameRate(RecordingInfo& info, int nHeaderFrameRate, const CSoundLapses& lapses)
{
    SoundClockMeasure measure = MeasureSoundClock(lapses);
    measure.nFrames = info.nFrames;
    const FrameRateDecision decision = DecideRecordingFrameRate(nHeaderFrameRate, info.streamRate, measure);
    info.frameRate = decision.rate;
    info.frameRateSource = decision.source;
    info.audioClockRate = decision.soundRate;
    info.dMeasuredRate = decision.dMeasuredRate;
    info.dSoundDriftMsPerHour = decision.dDriftMsPerHour;
    info.dDurationSeconds = decision.dDurationSeconds;
}

void TakeParameters(RecordingInfo& info, const CVideoPath& video)
{
    info.nFramesWithoutParameterSets = video.FramesDropped();
    if (!video.ParserOpen())
        return;
    const CVideoParser& parser = video.Parser();
    info.codec = parser.Codec();
    const AVRational rate = parser.StreamFrameRate();
    info.streamRate = {rate.num, rate.den};
    info.nWidth = parser.Width();
    info.nHeight = parser.Height();
    const AVCodecID id = info.codec == StreamCodec::kHevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    const char* szProfile = info.codec == StreamCodec::kUnknown ? nullptr : avcodec_profile_name(id, parser.Profile());
    info.strProfile = szProfile != nullptr ? szProfile : "";
}

// What the video and the sound say, also when the video failed.
void CInfoConsumer::OnScanned(const ScanOutcome& outcome)
{
    TakeParameters(m_info, m_pass.Video());
    if (!m_lapses.FrameRateSet())
        m_lapses.SetFrameRate(EarlyFrameRate(m_info, outcome.nFrameRate, m_pass.Video()));
    TakeLapses();
    m_info.soundLapses = m_lapses.Lapses();
    DecideFrameRate(m_info, outcome.nFrameRate, m_lapses);
    if (!outcome.bStarted)
        m_info.nBytesBeforeInfoHeader = m_info.nBytes;
}

} // namespace

ConversionResult ReadRecordingInfo(const std::string& strPath, RecordingInfo& info, std::stop_token stop,
                                   const RecordingInfoOptions& options)
{
    info = {};
    CRecordingPass pass(strPath, {.bSalvage = options.bSalvage}, std::move(stop));
    CInfoConsumer consumer(pass, info);
    return pass.Run(consumer);
}

const char* CodecName(StreamCodec codec)
{
    switch (codec) {
    case StreamCodec::kH264: return "H.264";
    case StreamCodec::kHevc: return "H.265";
    case StreamCodec::kUnknown: break;
    }
    return "unknown";
}
