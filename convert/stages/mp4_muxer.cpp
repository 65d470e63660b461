#include "convert/stages/mp4_muxer.h"

#include "convert/conversion_result.h"
#include "convert/support/format_local_time.h"
#include "convert/support/log.h"
#include "convert/mp4/mp4_writer.h"
#include "convert/video/video_path.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>

namespace {

// Audio is written up to this far ahead of the video written so far.
constexpr double kAudioLeadSeconds = 1.0;

struct InputCloser {
    void operator()(AVFormatContext* pContext) const { avformat_close_input(&pContext); }
};
using InputContext = std::unique_ptr<AVFormatContext, InputCloser>;

// The path is always a local file: the "file:" prefix keeps names such as
// "pipe:0", "concat:a|b" or "http://host/x" from selecting a protocol, and the
// whitelist keeps a demuxer from opening anything but files.
int OpenLocalInput(const std::string& strPath, const AVInputFormat* pFormat, InputContext& input)
{
    AVDictionary* pOptions = nullptr;
    av_dict_set(&pOptions, "protocol_whitelist", "file", 0);
    AVFormatContext* pContext = nullptr;
    int nStatus = avformat_open_input(&pContext, ("file:" + strPath).c_str(), pFormat, &pOptions);
    av_dict_free(&pOptions);
    if (nStatus < 0) {
        CorvexLog(LogLevel::kError, "Could not open input file.");
        return nStatus;
    }
    input.reset(pContext);
    nStatus = avformat_find_stream_info(pContext, nullptr);
    if (nStatus < 0)
        CorvexLog(LogLevel::kError, "Failed to retrieve input stream information");
    return nStatus < 0 ? nStatus : 0;
}

// True when the file begins with an ADTS frame header (12-bit sync word,
// layer 0), as every file of the audio stage does.
bool StartsWithAdtsHeader(const std::string& strPath)
{
    unsigned char header[2] = {};
    std::FILE* pFile = std::fopen(strPath.c_str(), "rb");
    if (pFile == nullptr)
        return false;
    const bool bRead = std::fread(header, 1, sizeof header, pFile) == sizeof header;
    std::fclose(pFile);
    return bRead && header[0] == 0xFF && (header[1] & 0xF6) == 0xF0;
}

// The audio input is normally the ADTS stream of the audio stage. FFmpeg's
// detection needs several frames to be sure of ADTS, so the sound of a very
// short recording would be taken for another format and refused: a file that
// begins with an ADTS header is opened as ADTS, anything else as detected.
int OpenAudioInput(const std::string& strPath, InputContext& input)
{
    const bool bAdts = StartsWithAdtsHeader(strPath);
    return OpenLocalInput(strPath, bAdts ? av_find_input_format("aac") : nullptr, input);
}

int FindAudioStream(const AVFormatContext* pInput)
{
    for (unsigned int i = 0; i < pInput->nb_streams; ++i) {
        if (pInput->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return static_cast<int>(i);
    }
    return -1;
}

// One input of the muxing loop: the packets of one of its streams.
struct MuxInput {
    AVFormatContext* pContext = nullptr;
    int nIndex = -1;
    bool bEnded = true;

    AVStream* Stream() const { return pContext->streams[nIndex]; }
};

// One run. An elementary stream (the splitter's video file) goes through the
// video path, which gives its frames display-order timestamps; the packets of
// any other input keep their own. The audio file's packets are copied
// beside the video, up to a little past the video written so far, and both
// inputs are copied to their ends.
class CMuxRun : private IAccessUnitSink {
public:
    CMuxRun(const std::string& strVideoPath, int nFrameRate) : m_nFrameRate(nFrameRate), m_video(strVideoPath)
    {
        m_video.TimeFramesFor(*this);
    }

    int OpenInputs(const std::string& strVideoPath, const std::string& strAudioPath);
    int Run(const std::string& strOutPath, const std::string& strBaseName);
    const std::string& OutputPath() const { return m_writer.Path(); }

private:
    // A frame of the elementary stream with its times: to the muxer.
    int OnAccessUnit(AccessUnit& unit) override
    {
        return m_writer.WriteVideo(unit.packet.get(), unit.packet->pts, unit.packet->dts, unit.bKey);
    }
    AVRational FrameRate() const;
    int AddStreamsAndHeader();
    int ReadVideo();
    int CopyAudio(bool bToTheEnd);
    int Loop();

    int m_nFrameRate;
    CVideoPath m_video;
    InputContext m_videoInput;
    InputContext m_audioInput;
    MuxInput m_videoIn;
    MuxInput m_audioIn;
    CMp4Writer m_writer;
    bool m_bElementary = false; // the splitter's video file, not a container
    bool m_bHeaderWritten = false;
    int m_nHeaderFailure = 0;
    PacketPtr m_packet{av_packet_alloc()};
    PacketPtr m_audioPacket{av_packet_alloc()};
    bool m_bAudioWaiting = false;
    bool m_bWriteFailed = false;
};

int CMuxRun::OpenInputs(const std::string& strVideoPath, const std::string& strAudioPath)
{
    if (int nStatus = OpenLocalInput(strVideoPath, nullptr, m_videoInput); nStatus < 0)
        return nStatus;
    if (!strAudioPath.empty()) {
        if (int nStatus = OpenAudioInput(strAudioPath, m_audioInput); nStatus < 0)
            return nStatus;
    }
    CorvexLog(LogLevel::kInfo, "===========Input Information==========\n");
    av_dump_format(m_videoInput.get(), 0, strVideoPath.c_str(), 0);
    if (m_audioInput)
        av_dump_format(m_audioInput.get(), 0, strAudioPath.c_str(), 0);
    CorvexLog(LogLevel::kInfo, "======================================\n");

    m_videoIn = {m_videoInput.get(), static_cast<int>(m_videoInput->nb_streams) - 1, false};
    const std::string strFormat = m_videoInput->iformat->name;
    m_bElementary = strFormat == "h264" || strFormat == "hevc";
    const int nAudio = m_audioInput ? FindAudioStream(m_audioInput.get()) : -1;
    if (nAudio >= 0) // a file without sound gives a video alone
        m_audioIn = {m_audioInput.get(), nAudio, false};
    return 0;
}

// The recording's rate, else the stream's own timing, else 25.
AVRational CMuxRun::FrameRate() const
{
    const AVRational stream = m_videoIn.Stream()->r_frame_rate;
    const VideoRate streamRate = stream.num > 0 && stream.den > 0 ? VideoRate{stream.num, stream.den} : VideoRate{0, 1};
    const VideoRate rate = ChooseFrameRate(m_nFrameRate, streamRate, {0, 1}).rate;
    return {rate.nNum, rate.nDen};
}

int CMuxRun::AddStreamsAndHeader()
{
    int nStatus = m_bElementary ? m_writer.AddVideo(m_video.Parser(), FrameRate())
                                 : m_writer.AddStreamLike(m_videoIn.Stream());
    if (nStatus >= 0 && !m_audioIn.bEnded)
        nStatus = m_writer.AddStreamLike(m_audioIn.Stream());
    if (nStatus < 0) {
        CorvexLog(LogLevel::kError, "Failed allocating output stream\n");
        return m_nHeaderFailure = nStatus;
    }
    CorvexLog(LogLevel::kInfo, "==========Output Information==========\n");
    m_writer.DumpFormat();
    CorvexLog(LogLevel::kInfo, "======================================\n");
    if ((nStatus = m_writer.WriteHeader()) < 0) {
        CorvexLog(LogLevel::kError, "Error occurred when opening output file\n");
        return m_nHeaderFailure = nStatus;
    }
    m_bHeaderWritten = true;
    return m_bElementary ? m_video.StartTimedFrames() : 0;
}

// One packet of the video input: an elementary stream's bytes go to the video
// path (which writes its frames once the header is out), other packets are
// written as they are.
int CMuxRun::ReadVideo()
{
    int nStatus = av_read_frame(m_videoIn.pContext, m_packet.get());
    if (nStatus == AVERROR_EOF) {
        m_videoIn.bEnded = true;
        return m_bElementary ? m_video.End() : 0;
    }
    if (nStatus < 0)
        return nStatus;
    CorvexLog(LogLevel::kDebug, "stream_index==%d,pkt.stream_index==%d,videoindex_v=%d\n", 0,
              m_packet->stream_index, m_videoIn.nIndex);
    if (m_packet->stream_index != m_videoIn.nIndex) {
        av_packet_unref(m_packet.get());
        return 0;
    }
    if (m_bElementary) {
        nStatus = m_video.Add(m_packet->data, static_cast<std::size_t>(m_packet->size));
        av_packet_unref(m_packet.get());
        if (nStatus >= 0 && !m_bHeaderWritten && m_video.HaveParameterSets())
            nStatus = AddStreamsAndHeader();
        return nStatus;
    }
    if (!m_bHeaderWritten && (nStatus = AddStreamsAndHeader()) < 0)
        return nStatus;
    CorvexLog(LogLevel::kDebug, "Write 1 Packet. size:%5d\tpts:%lld\n", m_packet->size,
              static_cast<long long>(m_packet->pts));
    nStatus = m_writer.WriteCopied(m_packet.get(), m_videoIn.Stream()->time_base, true);
    m_bWriteFailed = nStatus < 0;
    return nStatus;
}

// Copies audio packets up to a little past the video written so far, or all;
// the first packet beyond waits for the next call.
int CMuxRun::CopyAudio(bool bToTheEnd)
{
    if (m_audioIn.bEnded || !m_bHeaderWritten)
        return 0;
    const double dVideoSeconds = m_bElementary ? m_video.FramesWritten() / av_q2d(FrameRate()) : 1e300;
    for (;;) {
        if (!m_bAudioWaiting) {
            const int nStatus = av_read_frame(m_audioIn.pContext, m_audioPacket.get());
            if (nStatus == AVERROR_EOF) {
                m_audioIn.bEnded = true;
                return 0;
            }
            if (nStatus < 0)
                return nStatus;
            if (m_audioPacket->stream_index != m_audioIn.nIndex) {
                av_packet_unref(m_audioPacket.get());
                continue;
            }
            m_bAudioWaiting = true;
        }
        const AVRational timeBase = m_audioIn.Stream()->time_base;
        const double dSeconds = m_audioPacket->pts == AV_NOPTS_VALUE ? 0 : m_audioPacket->pts * av_q2d(timeBase);
        if (!bToTheEnd && dSeconds > dVideoSeconds + kAudioLeadSeconds)
            return 0;
        CorvexLog(LogLevel::kDebug, "Write 1 Packet. size:%5d\tpts:%lld\n", m_audioPacket->size,
                  static_cast<long long>(m_audioPacket->pts));
        m_bAudioWaiting = false;
        if (int nStatus = m_writer.WriteCopied(m_audioPacket.get(), timeBase, false); nStatus < 0) {
            m_bWriteFailed = true;
            return nStatus;
        }
    }
}

int CMuxRun::Loop()
{
    while (!m_videoIn.bEnded) {
        if (int nStatus = ReadVideo(); nStatus < 0)
            return nStatus;
        if (int nStatus = CopyAudio(false); nStatus < 0)
            return nStatus;
    }
    if (!m_bHeaderWritten) { // an elementary stream without a picture
        CorvexLog(LogLevel::kError, "Error occurred when opening output file\n");
        return m_nHeaderFailure = AVERROR(EINVAL);
    }
    if (m_bElementary) {
        if (int nStatus = m_video.Finish(); nStatus < 0)
            return nStatus;
    }
    return CopyAudio(true);
}

int CMuxRun::Run(const std::string& strOutPath, const std::string& strBaseName)
{
    if (!m_packet || !m_audioPacket)
        return AVERROR(ENOMEM);
    if (int nStatus = m_writer.CreateInPlace(strOutPath, strBaseName); nStatus < 0) {
        CorvexLog(LogLevel::kError, "Could not open output file '%s'", m_writer.Path().c_str());
        return nStatus;
    }
    CorvexLog(LogLevel::kInfo, "ifmt_ctx_v->nb_streams=%d\n", m_videoInput->nb_streams);
    const int nStatus = Loop();
    if (m_nHeaderFailure < 0)
        return m_nHeaderFailure;
    if (nStatus < 0 || m_writer.Finish() < 0) {
        if (nStatus < 0 && (m_bWriteFailed || m_video.WriteFailed()))
            CorvexLog(LogLevel::kError, "Error muxing packet\n");
        CorvexLog(LogLevel::kError, "Error occurred.\n");
        return -1;
    }
    return 1;
}

} // namespace

int MuxToMp4(std::string strVideoPath, std::string strAudioPath, std::string strOutPath, int* pFrameRate)
{
    return MuxToMp4(std::move(strVideoPath), std::move(strAudioPath), std::move(strOutPath), pFrameRate, nullptr);
}

int MuxToMp4(std::string strVideoPath, std::string strAudioPath, std::string strOutPath, int* pFrameRate,
             std::string* pStrOutputFile)
{
    if (strVideoPath.empty())
        return -1;
    if (*pFrameRate < 1 || *pFrameRate > 30)
        *pFrameRate = 0;
    const std::string strBaseName = FormatLocalTime(std::time(nullptr), "%Y-%m-%d-%H-%M-%S");
    ForwardFfmpegLog();

    CMuxRun run(strVideoPath, *pFrameRate);
    if (int nStatus = run.OpenInputs(strVideoPath, strAudioPath); nStatus < 0)
        return nStatus;
    const int nResult = run.Run(strOutPath, strBaseName);
    if (nResult == 1 && pStrOutputFile != nullptr)
        *pStrOutputFile = run.OutputPath();
    return nResult;
}
