#include "convert/recording/recording_info.h"

#include "convert/recording/recording_scanner.h"
#include "convert/support/failure_reasons.h"
#include "convert/video/video_path.h"

extern "C" {
#include <libavutil/error.h>
}

#include <algorithm>
#include <cerrno>
#include <new>

namespace {


// Counts what the scanner finds; the video is cut into access units by the
// engine's own video path.
class CInfoSink : public IRecordingSink, private IAccessUnitSink {
public:
    CInfoSink(const std::string& strPath, RecordingInfo& info, std::stop_token stop)
        : m_info(info), m_stop(std::move(stop)), m_video(strPath)
    {
        m_video.ObserveFrames(*this);
    }

    bool OnVideo(const unsigned char* pData, std::size_t nBytes) override;
    bool OnAlaw(const unsigned char*, std::size_t nBytes) override;
    bool OnBytesRead(std::uint64_t) override { return !m_stop.stop_requested(); }
    bool OnInfoHeaderAt(std::uint64_t nOffset, const unsigned char* pHeader, std::size_t nBytes, bool) override;
    bool OnCutPacket(std::uint64_t nOffset, std::size_t nBytes) override;
    bool OnFault(std::uint64_t nOffset, ScanEnd kind) override;

    // The access unit still held back; 0 or a negative status.
    int EndVideo();
    const CVideoPath& Video() const { return m_video; }

private:
    int OnAccessUnit(AccessUnit& unit) override;

    RecordingInfo& m_info;
    std::stop_token m_stop;
    CVideoPath m_video;
    int m_nHighestOrder = 0; // since the last picture that resets the order
    int m_nStatus = 0;
};

bool CInfoSink::OnVideo(const unsigned char* pData, std::size_t nBytes)
{
    m_nStatus = m_video.Add(pData, nBytes);
    return m_nStatus >= 0;
}

bool CInfoSink::OnAlaw(const unsigned char*, std::size_t nBytes)
{
    m_video.MarkHere();
    ++m_info.nAudioPackets;
    m_info.nAudioSamples += static_cast<std::int64_t>(nBytes);
    return true;
}

bool CInfoSink::OnInfoHeaderAt(std::uint64_t nOffset, const unsigned char* pHeader, std::size_t nBytes, bool)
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
        m_info.faults.push_back({nOffset, "an info header cut by the end of the recording (" + std::to_string(nBytes)
                                              + " of 16 bytes)"});
    return true;
}

bool CInfoSink::OnCutPacket(std::uint64_t nOffset, std::size_t nBytes)
{
    m_info.faults.push_back({nOffset, "an audio packet cut by the end of the recording (" + std::to_string(nBytes)
                                          + " bytes of it)"});
    return true;
}

const char* MalformedPacketText(ScanEnd end)
{
    return end == ScanEnd::kEmptyPacket ? "an audio packet of length 0" : "an audio packet longer than 4096 bytes";
}

bool CInfoSink::OnFault(std::uint64_t nOffset, ScanEnd kind)
{
    m_info.faults.push_back({nOffset, MalformedPacketText(kind)});
    return true;
}

int CInfoSink::EndVideo() { return m_nStatus < 0 ? m_nStatus : m_video.End(); }

// The frames a conversion writes (the video path leaves out those before the
// first parameter sets).
int CInfoSink::OnAccessUnit(AccessUnit& unit)
{
    if (unit.bResetsOrder || m_info.nFrames == 0)
        m_nHighestOrder = unit.nPictureOrder;
    else if (unit.nPictureOrder < m_nHighestOrder)
        m_info.bBFrames = true;
    m_nHighestOrder = std::max(m_nHighestOrder, unit.nPictureOrder);
    ++m_info.nFrames;
    return 0;
}

// The info header's 1 to 30, else the stream's own timing, else 25: the
// engine's choice.
void DecideFrameRate(RecordingInfo& info, int nHeaderFrameRate, const CVideoPath& video)
{
    info.audioClockRate = FrameRateFromSound(video.FramesFromMark(), info.nAudioSamples);
    const ChosenFrameRate chosen = ChooseFrameRate(nHeaderFrameRate, info.streamRate, info.audioClockRate);
    info.frameRate = chosen.rate;
    info.frameRateSource = chosen.source;
    info.dDurationSeconds = static_cast<double>(info.nFrames) / info.frameRate.Value();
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

void AddScanFault(RecordingInfo& info, const ScanOutcome& outcome)
{
    if (!IsMalformedPacket(outcome.end))
        return;
    const std::string strWhat = MalformedPacketText(outcome.end);
    info.faults.push_back({outcome.nFaultOffset, strWhat + " (the scan ends here)"});
}

ConversionResult ScanForInfo(CRecordingFile& file, const std::string& strPath, RecordingInfo& info,
                             const std::stop_token& stop, const RecordingInfoOptions& options)
{
    CInfoSink sink(strPath, info, stop);
    const ScanOutcome outcome = ScanRecording(file, sink, kScanBlockBytes, options.bSalvage);
    if (stop.stop_requested())
        return StoppedResult();
    if (outcome.end == ScanEnd::kReadFailed)
        return FailedResult(ScanFailure(outcome, info.nBytes, strPath));
    AddScanFault(info, outcome);
    const int nStatus = sink.EndVideo();
    TakeParameters(info, sink.Video());
    DecideFrameRate(info, outcome.nFrameRate, sink.Video());
    if (nStatus < 0)
        return FailedResult(FfmpegFailure(ConversionStage::kParseVideo, nStatus, FfmpegReason(nStatus, strPath)));
    if (!outcome.bStarted) {
        info.nBytesBeforeInfoHeader = info.nBytes;
        return FailedResult(ScanFailure(outcome, info.nBytes, strPath));
    }
    return SucceededResult();
}

} // namespace

ConversionResult ReadRecordingInfo(const std::string& strPath, RecordingInfo& info, std::stop_token stop,
                                   const RecordingInfoOptions& options)
{
    info = {};
    CRecordingFile file;
    if (const int nError = file.Open(strPath.c_str()); nError != 0) {
        return FailedResult(ErrnoFailure(ConversionStage::kOpenRecording, nError, OpenReason(nError, strPath)));
    }
    info.nBytes = file.Size();
    try {
        return ScanForInfo(file, strPath, info, stop, options);
    } catch (const std::bad_alloc&) {
        return FailedResult(ErrnoFailure(ConversionStage::kReadRecording, ENOMEM, "out of memory"));
    }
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
