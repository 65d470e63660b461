#include "convert/mp4_muxer.h"

#include "convert/created_files.h"
#include "convert/format_local_time.h"
#include "convert/log.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Used when neither the recording nor the stream's timing information gives
// a frame rate.
constexpr AVRational kFallbackFrameRate{25, 1};
constexpr int kIoBufferSize = 64 * 1024;
// Highest counter tried before ".mp4" when the time-named file exists.
constexpr int kMaxNameCounter = 9999;

struct InputCloser {
    void operator()(AVFormatContext* pContext) const { avformat_close_input(&pContext); }
};
using InputContext = std::unique_ptr<AVFormatContext, InputCloser>;

struct OutputFreer {
    void operator()(AVFormatContext* pContext) const { avformat_free_context(pContext); }
};
using OutputContext = std::unique_ptr<AVFormatContext, OutputFreer>;

struct IoFreer {
    void operator()(AVIOContext* pIo) const
    {
        av_freep(&pIo->buffer);
        avio_context_free(&pIo);
    }
};
using IoContext = std::unique_ptr<AVIOContext, IoFreer>;

struct PacketFreer {
    void operator()(AVPacket* pPacket) const { av_packet_free(&pPacket); }
};
using Packet = std::unique_ptr<AVPacket, PacketFreer>;

// FFmpeg's own lines (stream summaries, warnings) go where the muxer's go.
void ForwardFfmpegLine(void* pClass, int nLevel, const char* szFormat, va_list args)
{
    if (nLevel > av_log_get_level())
        return;
    thread_local int nPrintPrefix = 1;
    char szLine[1024];
    av_log_format_line2(pClass, nLevel, szFormat, args, szLine, sizeof szLine, &nPrintPrefix);
    CorvexLog("%s", szLine);
}

void ForwardFfmpegLogOnce()
{
    static std::once_flag s_forwarding;
    std::call_once(s_forwarding, [] { av_log_set_callback(ForwardFfmpegLine); });
}

// The MP4 file, created by this run and by no other: a name that exists is
// never opened. Unless Keep() succeeds, the file is removed again.
class CExclusiveOutputFile {
public:
    CExclusiveOutputFile() = default;
    CExclusiveOutputFile(const CExclusiveOutputFile&) = delete;
    CExclusiveOutputFile& operator=(const CExclusiveOutputFile&) = delete;
    ~CExclusiveOutputFile() { CloseFile(); }

    // Tries "<base>.mp4", then "<base>-1.mp4", "<base>-2.mp4"... in the
    // folder. Returns 0 or a negative FFmpeg status.
    int Create(const std::string& strFolder, const std::string& strBaseName)
    {
        for (int nCounter = 0; nCounter <= kMaxNameCounter; ++nCounter) {
            const std::string strName =
                strBaseName + (nCounter == 0 ? std::string() : "-" + std::to_string(nCounter)) + ".mp4";
            m_strPath = (std::filesystem::path(strFolder) / strName).string();
            m_fd = m_created.CreateNew(m_strPath);
            if (m_fd >= 0)
                return 0;
            if (errno != EEXIST)
                return AVERROR(errno);
        }
        return AVERROR(EEXIST);
    }

    // Closes the file and keeps it. Returns 0 or a negative FFmpeg status
    // (the file is then removed like a failed one).
    int Keep()
    {
        const int nStatus = CloseFile();
        if (nStatus == 0)
            m_created.Keep();
        return nStatus;
    }

    const std::string& path() const { return m_strPath; }
    int* descriptor() { return &m_fd; }

private:
    int CloseFile()
    {
        if (m_fd < 0)
            return 0;
        const int nResult = close(m_fd);
        m_fd = -1;
        return nResult == 0 ? 0 : AVERROR(errno);
    }

    CCreatedFiles m_created; // removes the file, unless kept, after CloseFile
    std::string m_strPath;
    int m_fd = -1;
};

int WriteToDescriptor(void* pOpaque, std::uint8_t* pData, int nSize)
{
    const int fd = *static_cast<int*>(pOpaque);
    int nLeft = nSize;
    while (nLeft > 0) {
        const ssize_t nWritten = write(fd, pData, static_cast<std::size_t>(nLeft));
        if (nWritten < 0) {
            if (errno == EINTR)
                continue;
            return AVERROR(errno);
        }
        pData += nWritten;
        nLeft -= static_cast<int>(nWritten);
    }
    return nSize;
}

std::int64_t SeekInDescriptor(void* pOpaque, std::int64_t nOffset, int nWhence)
{
    const int fd = *static_cast<int*>(pOpaque);
    if (nWhence & AVSEEK_SIZE) {
        struct stat st {};
        return fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : AVERROR(errno);
    }
    const off_t nPosition = lseek(fd, nOffset, nWhence & ~AVSEEK_FORCE);
    return nPosition < 0 ? AVERROR(errno) : nPosition;
}

// FFmpeg writes through the descriptor of the file created above, so it never
// opens a path itself.
IoContext OpenDescriptorIo(int* pFd)
{
    auto* pBuffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (pBuffer == nullptr)
        return nullptr;
    AVIOContext* pIo =
        avio_alloc_context(pBuffer, kIoBufferSize, 1, pFd, nullptr, WriteToDescriptor, SeekInDescriptor);
    if (pIo == nullptr)
        av_free(pBuffer);
    return IoContext(pIo);
}

// The path is always a local file: the "file:" prefix keeps names such as
// "pipe:0", "concat:a|b" or "http://host/x" from selecting a protocol, and the
// whitelist keeps a demuxer from opening anything but files. pFormat names the
// input's format, or nullptr to let FFmpeg detect it.
int OpenLocalInput(const std::string& strPath, const AVInputFormat* pFormat, InputContext& input)
{
    AVDictionary* pOptions = nullptr;
    av_dict_set(&pOptions, "protocol_whitelist", "file", 0);
    AVFormatContext* pContext = nullptr;
    int nStatus = avformat_open_input(&pContext, ("file:" + strPath).c_str(), pFormat, &pOptions);
    av_dict_free(&pOptions);
    if (nStatus < 0) {
        CorvexLog("Could not open input file.");
        return nStatus;
    }
    input.reset(pContext);
    nStatus = avformat_find_stream_info(pContext, nullptr);
    if (nStatus < 0)
        CorvexLog("Failed to retrieve input stream information");
    return nStatus < 0 ? nStatus : 0;
}

int FindAudioStream(const AVFormatContext* pInput)
{
    for (unsigned int i = 0; i < pInput->nb_streams; ++i) {
        if (pInput->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return static_cast<int>(i);
    }
    return -1;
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

// Apple's players accept H.265 in MP4 only as "hvc1"; every other codec gets
// the tag that the MP4 muxer chooses.
std::uint32_t OutputCodecTag(const AVCodecParameters* pParameters)
{
    return pParameters->codec_id == AV_CODEC_ID_HEVC ? MKTAG('h', 'v', 'c', '1') : 0;
}

int AddOutputStream(AVFormatContext* pOutput, const AVStream* pInputStream, int* pOutIndex)
{
    AVStream* pOutputStream = avformat_new_stream(pOutput, nullptr);
    if (pOutputStream == nullptr) {
        CorvexLog("Failed allocating output stream\n");
        return AVERROR_UNKNOWN;
    }
    const int nStatus = avcodec_parameters_copy(pOutputStream->codecpar, pInputStream->codecpar);
    if (nStatus < 0) {
        CorvexLog("Failed to copy context from input to output stream codec context\n");
        return nStatus;
    }
    pOutputStream->codecpar->codec_tag = OutputCodecTag(pInputStream->codecpar);
    *pOutIndex = pOutputStream->index;
    return 0;
}

AVRational UsableFrameRate(const AVStream* pStream)
{
    const AVRational rate = pStream->r_frame_rate;
    return rate.num > 0 && rate.den > 0 ? rate : kFallbackFrameRate;
}

// Timestamps for a packet that carries none: frame after frame at the
// stream's frame rate, in whole microseconds per frame.
void SynthesiseTimestamps(AVPacket* pPacket, const AVStream* pStream, int* pFrameIndex)
{
    const auto frame_duration = static_cast<std::int64_t>(1000000.0 / av_q2d(UsableFrameRate(pStream)));
    const double dTicksPerMicrosecond = av_q2d(pStream->time_base) * 1000000.0;
    pPacket->pts = static_cast<std::int64_t>(static_cast<double>(*pFrameIndex * frame_duration) / dTicksPerMicrosecond);
    pPacket->dts = pPacket->pts;
    pPacket->duration = static_cast<std::int64_t>(static_cast<double>(frame_duration) / dTicksPerMicrosecond);
    ++*pFrameIndex;
}

// One input of the muxing loop and where its packets go.
struct MuxInput {
    AVFormatContext* pContext = nullptr;
    int nInIndex = 0;
    int nOutIndex = 0;
    std::int64_t nLastPts = 0;
    bool bEnded = true;

    AVRational TimeBase() const { return pContext->streams[nInIndex]->time_base; }
};

// The input whose last timestamp is earlier (video on a tie), or the one
// still running; nullptr when both have ended.
MuxInput* ChooseInput(MuxInput& video, MuxInput& audio)
{
    if (!audio.bEnded &&
        (video.bEnded || av_compare_ts(video.nLastPts, video.TimeBase(), audio.nLastPts, audio.TimeBase()) > 0))
        return &audio;
    return video.bEnded ? nullptr : &video;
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
    bool has_audio = !strAudioPath.empty();
    if (*pFrameRate < 1 || *pFrameRate > 30)
        *pFrameRate = 0;
    const std::string strBaseName = FormatLocalTime(std::time(nullptr), "%Y-%m-%d-%H-%M-%S");
    ForwardFfmpegLogOnce();

    InputContext ifmt_ctx_v;
    InputContext ifmt_ctx_a;
    int status = OpenLocalInput(strVideoPath, nullptr, ifmt_ctx_v);
    if (status < 0)
        return status;
    if (has_audio && (status = OpenAudioInput(strAudioPath, ifmt_ctx_a)) < 0)
        return status;

    CorvexLog("===========Input Information==========\n");
    av_dump_format(ifmt_ctx_v.get(), 0, strVideoPath.c_str(), 0);
    if (has_audio)
        av_dump_format(ifmt_ctx_a.get(), 0, strAudioPath.c_str(), 0);
    CorvexLog("======================================\n");

    CExclusiveOutputFile outputFile;
    IoContext outputIo; // released after the output context, which writes through it
    if ((status = outputFile.Create(strOutPath, strBaseName)) < 0) {
        CorvexLog("Could not open output file '%s'", outputFile.path().c_str());
        return status;
    }
    AVFormatContext* pOutput = nullptr;
    avformat_alloc_output_context2(&pOutput, nullptr, nullptr, outputFile.path().c_str());
    OutputContext ofmt_ctx(pOutput);
    if (!ofmt_ctx) {
        CorvexLog("Could not create output context\n");
        return AVERROR_UNKNOWN;
    }

    MuxInput video;
    video.pContext = ifmt_ctx_v.get();
    video.bEnded = false;
    CorvexLog("ifmt_ctx_v->nb_streams=%d\n", ifmt_ctx_v->nb_streams);
    for (unsigned int i = 0; i < ifmt_ctx_v->nb_streams; ++i) {
        AVStream* pStream = ifmt_ctx_v->streams[i];
        if (*pFrameRate != 0)
            pStream->r_frame_rate = AVRational{*pFrameRate, 1};
        video.nInIndex = static_cast<int>(i);
        if ((status = AddOutputStream(ofmt_ctx.get(), pStream, &video.nOutIndex)) < 0)
            return status;
    }

    MuxInput audio;
    const int nAudioIndex = has_audio ? FindAudioStream(ifmt_ctx_a.get()) : -1;
    has_audio = nAudioIndex >= 0; // a file without sound gives a video alone
    if (has_audio) {
        audio.pContext = ifmt_ctx_a.get();
        audio.nInIndex = nAudioIndex;
        audio.bEnded = false;
        if ((status = AddOutputStream(ofmt_ctx.get(), ifmt_ctx_a->streams[audio.nInIndex], &audio.nOutIndex)) < 0)
            return status;
    }

    CorvexLog("==========Output Information==========\n");
    av_dump_format(ofmt_ctx.get(), 0, outputFile.path().c_str(), 1);
    CorvexLog("======================================\n");

    outputIo = OpenDescriptorIo(outputFile.descriptor());
    if (!outputIo) {
        CorvexLog("Could not open output file '%s'", outputFile.path().c_str());
        return AVERROR(ENOMEM);
    }
    ofmt_ctx->pb = outputIo.get();
    ofmt_ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    if ((status = avformat_write_header(ofmt_ctx.get(), nullptr)) < 0) {
        CorvexLog("Error occurred when opening output file\n");
        return status;
    }

    Packet pkt(av_packet_alloc());
    int frame_index = 0;
    while (MuxInput* pInput = ChooseInput(video, audio)) {
        if ((status = av_read_frame(pInput->pContext, pkt.get())) < 0) {
            if (status != AVERROR_EOF)
                break;
            pInput->bEnded = true;
            status = 0;
            continue;
        }
        if (pInput == &video)
            CorvexLog("stream_index==%d,pkt.stream_index==%d,videoindex_v=%d\n", video.nOutIndex,
                      pkt->stream_index, video.nInIndex);
        if (pkt->stream_index != pInput->nInIndex) {
            av_packet_unref(pkt.get());
            continue;
        }
        const AVStream* pInStream = pInput->pContext->streams[pInput->nInIndex];
        if (pkt->pts == AV_NOPTS_VALUE) {
            if (pInput == &video)
                CorvexLog("frame_index==%d\n", frame_index);
            SynthesiseTimestamps(pkt.get(), pInStream, &frame_index);
        }
        pInput->nLastPts = pkt->pts;

        const AVRational outTimeBase = ofmt_ctx->streams[pInput->nOutIndex]->time_base;
        const auto rounding = static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX);
        pkt->pts = av_rescale_q_rnd(pkt->pts, pInStream->time_base, outTimeBase, rounding);
        pkt->dts = av_rescale_q_rnd(pkt->dts, pInStream->time_base, outTimeBase, rounding);
        pkt->duration = av_rescale_q(pkt->duration, pInStream->time_base, outTimeBase);
        pkt->pos = -1;
        pkt->stream_index = pInput->nOutIndex;
        CorvexLog("Write 1 Packet. size:%5d\tpts:%lld\n", pkt->size, static_cast<long long>(pkt->pts));
        if ((status = av_interleaved_write_frame(ofmt_ctx.get(), pkt.get())) < 0) {
            CorvexLog("Error muxing packet\n");
            break;
        }
    }
    av_packet_unref(pkt.get());

    const int nTrailerStatus = av_write_trailer(ofmt_ctx.get());
    if (status >= 0)
        status = nTrailerStatus;
    if (status >= 0)
        status = outputFile.Keep();
    if (status < 0) {
        CorvexLog("Error occurred.\n");
        return -1;
    }
    if (pStrOutputFile != nullptr)
        *pStrOutputFile = outputFile.path();
    return 1;
}
