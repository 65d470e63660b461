/*
 * Writes audio and video packets into a new MP4 file through FFmpeg's muxer, whose output passes
 * through a custom I/O context to a background writer on the file's descriptor. The calls go in
 * order: CreateInPlace, the streams, WriteHeader, the packets, Finish. Packets arrive in a time
 * base of their own and are rescaled to the one the muxer settled on for the stream. Only a Finish
 * that gets to its last step keeps the file; after an earlier error, destroying the writer closes
 * the descriptor and the file is removed.
 */
#include "convert/mp4/mp4_writer.h"

#include "convert/mp4/background_writer.h"
#include "convert/mp4/created_files.h"
#include "convert/support/failure_reasons.h"
#include "convert/video/hevc_config.h"
#include "convert/video/video_parser.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kIoBufferSize = 256 * 1024;
// Highest counter tried before ".mp4" when the stem's name is taken.
constexpr int kMaxNameCounter = 9999;

// Counter 0 gives "a.mp4" for the stem "a", counter 2 gives "a-2.mp4".
std::string NameWithCounter(const std::string& strStem, int nCounter)
{
    return strStem + (nCounter == 0 ? std::string() : "-" + std::to_string(nCounter)) + ".mp4";
}

} // namespace

// The file on disk: created under its name and removed unless kept.
struct CMp4Writer::Output {
    // Declared first and so destroyed last: the destructor body has closed fd by the time this
    // decides whether the file goes.
    CCreatedFiles created;
    int fd = -1;
    std::unique_ptr<CBackgroundWriter> pWriter; // writes to fd; ends before fd is closed
    AVIOContext* pIo = nullptr;

    ~Output()
    {
        // Frees the buffer without flushing it; bytes still in it are dropped, so a file to be
        // kept must go through the trailer first.
        CloseIo();
        pWriter.reset();
        if (fd >= 0)
            ::close(fd);
    }
    // FFmpeg's writes go to the background writer; a seek (or a size query)
    // first waits for every byte before it.
    static int Write(void* pOpaque, std::uint8_t* pData, int nSize)
    {
        const int nError = static_cast<Output*>(pOpaque)->pWriter->Write(pData, static_cast<std::size_t>(nSize));
        return nError != 0 ? AVERROR(nError) : nSize;
    }
    static std::int64_t Seek(void* pOpaque, std::int64_t nOffset, int nWhence)
    {
        auto* pOutput = static_cast<Output*>(pOpaque);
        // The position belongs to the descriptor that the background writer writes to, so moving
        // it with blocks still queued would put them in the wrong place. The size below would be
        // too small for the same reason.
        if (const int nError = pOutput->pWriter->Flush(); nError != 0)
            return AVERROR(nError);
        if (nWhence & AVSEEK_SIZE) {
            struct stat st {};
            return ::fstat(pOutput->fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : AVERROR(errno);
        }
        const off_t nPosition = ::lseek(pOutput->fd, nOffset, nWhence & ~AVSEEK_FORCE);
        return nPosition < 0 ? AVERROR(errno) : nPosition;
    }
    void CloseIo()
    {
        if (pIo != nullptr) {
            av_freep(&pIo->buffer);
            avio_context_free(&pIo);
        }
    }
    int Open(const std::string& strPath)
    {
        fd = created.CreateNew(strPath);
        if (fd < 0)
            return AVERROR(errno);
        pWriter = std::make_unique<CBackgroundWriter>(fd);
        return 0;
    }
};

CMp4Writer::CMp4Writer() = default;

CMp4Writer::~CMp4Writer()
{
    // Runs before m_output is destroyed, so the context goes while the I/O context it points to
    // still exists. With custom I/O, FFmpeg leaves pb to its owner.
    avformat_free_context(m_pContext);
}

int CMp4Writer::CreateInPlace(const std::string& strFolder, const std::string& strStem)
{
    m_output = std::make_unique<Output>();
    const std::filesystem::path folder(strFolder);
    // Starts as "taken" so that the loop runs at least once. Only EEXIST leads to the next
    // counter; another error, such as a missing folder, ends the loop, and m_strPath keeps the
    // name last tried.
    int nStatus = AVERROR(EEXIST);
    for (int nCounter = 0; nCounter <= kMaxNameCounter && nStatus == AVERROR(EEXIST); ++nCounter) {
        m_strPath = (folder / NameWithCounter(strStem, nCounter)).string();
        nStatus = m_output->Open(m_strPath);
    }
    return OpenMuxer(nStatus);
}

Failure CMp4Writer::WriteFailure(ConversionStage stage, int nStatus) const
{
    return OutputFailure(stage, nStatus, m_strPath);
}

// FFmpeg's muxer on the file just created (nStatus: how that went).
int CMp4Writer::OpenMuxer(int nStatus)
{
    if (nStatus < 0)
        return nStatus;
    if (avformat_alloc_output_context2(&m_pContext, nullptr, "mp4", nullptr) < 0 || m_pContext == nullptr)
        return AVERROR(ENOMEM);
    auto* pBuffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (pBuffer != nullptr)
        m_output->pIo =
            avio_alloc_context(pBuffer, kIoBufferSize, 1, m_output.get(), nullptr, Output::Write, Output::Seek);
    // Without an I/O context nothing owns the buffer yet, so it is freed here; otherwise CloseIo
    // frees it, through pIo because FFmpeg may have replaced it.
    if (m_output->pIo == nullptr) {
        av_free(pBuffer);
        return AVERROR(ENOMEM);
    }
    m_pContext->pb = m_output->pIo;
    m_pContext->flags |= AVFMT_FLAG_CUSTOM_IO;
    return 0;
}

int CMp4Writer::AddStream(AVStream** ppStream)
{
    *ppStream = avformat_new_stream(m_pContext, nullptr);
    return *ppStream == nullptr ? AVERROR(ENOMEM) : 0;
}

int CMp4Writer::AddVideo(const CVideoParser& parser, AVRational frameRate)
{
    AVStream* pStream = nullptr;
    if (int nStatus = AddStream(&pStream); nStatus < 0)
        return nStatus;
    if (int nStatus = parser.FillCodecParameters(pStream->codecpar); nStatus < 0)
        return nStatus;
    // One tick a frame: frame n at exactly n / frameRate, whatever the rate.
    m_videoTimeBase = av_inv_q(frameRate);
    // Only a proposal: the muxer may choose a finer base in WriteHeader. The packets' own base is
    // therefore kept in m_videoTimeBase. At 30000/1001 frames a second a tick is 1001/30000 s, so
    // frame 30 lies at 1.001 s.
    pStream->time_base = m_videoTimeBase;
    pStream->avg_frame_rate = frameRate;
    pStream->r_frame_rate = frameRate;
    m_nVideoStream = pStream->index;
    m_bLengthPrefixVideo = pStream->codecpar->codec_id == AV_CODEC_ID_HEVC;
    return 0;
}

int CMp4Writer::AddAudio(const std::vector<std::uint8_t>& decoderConfig, int nSampleRate, int nFrameSamples)
{
    AVStream* pStream = nullptr;
    if (int nStatus = AddStream(&pStream); nStatus < 0)
        return nStatus;
    AVCodecParameters* pParameters = pStream->codecpar;
    pParameters->codec_type = AVMEDIA_TYPE_AUDIO;
    pParameters->codec_id = AV_CODEC_ID_AAC;
    pParameters->sample_rate = nSampleRate;
    av_channel_layout_default(&pParameters->ch_layout, 1);
    pParameters->frame_size = nFrameSamples;
    // The padding after the config is zeroed because FFmpeg's bit readers may read past the end.
    // The stream owns the block, which must come from av_malloc's family.
    pParameters->extradata = static_cast<std::uint8_t*>(av_mallocz(decoderConfig.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (pParameters->extradata == nullptr)
        return AVERROR(ENOMEM);
    std::memcpy(pParameters->extradata, decoderConfig.data(), decoderConfig.size());
    pParameters->extradata_size = static_cast<int>(decoderConfig.size());
    m_audioTimeBase = AVRational{1, nSampleRate};
    pStream->time_base = m_audioTimeBase;
    m_nAudioStream = pStream->index;
    return 0;
}

int CMp4Writer::AddStreamLike(const AVStream* pInput)
{
    AVStream* pStream = nullptr;
    if (int nStatus = AddStream(&pStream); nStatus < 0)
        return nStatus;
    if (int nStatus = avcodec_parameters_copy(pStream->codecpar, pInput->codecpar); nStatus < 0)
        return nStatus;
    // A tag from another container may not be valid in MP4, so 0 lets the muxer choose. H.265 is
    // marked hvc1, which says that the parameter sets are in the sample description.
    pStream->codecpar->codec_tag = pInput->codecpar->codec_id == AV_CODEC_ID_HEVC ? MKTAG('h', 'v', 'c', '1') : 0;
    pStream->time_base = pInput->time_base;
    if (pInput->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
        m_nVideoStream = pStream->index;
    else
        m_nAudioStream = pStream->index;
    return 0;
}

// The header's bytes reach the file before the packets are written, so that
// a file that cannot grow fails here.
int CMp4Writer::WriteHeader()
{
    int nStatus = avformat_write_header(m_pContext, nullptr);
    if (nStatus >= 0) {
        avio_flush(m_pContext->pb);
        // avio_flush only hands the bytes to the background writer; this wait brings back the
        // error of the actual write.
        if (const int nError = m_output->pWriter->Flush(); nError != 0)
            nStatus = AVERROR(nError);
        else if (m_pContext->pb->error < 0)
            nStatus = m_pContext->pb->error;
    }
    // Finish writes a trailer only after this, since av_write_trailer needs a successful header.
    m_bHeaderWritten = nStatus >= 0;
    return nStatus < 0 ? nStatus : 0;
}

void CMp4Writer::DumpFormat() const { av_dump_format(m_pContext, 0, m_strPath.c_str(), 1); }

int CMp4Writer::Write(AVPacket* pPacket, int nStream, AVRational timeBase)
{
    pPacket->stream_index = nStream;
    pPacket->pos = -1;
    // With a muxer base of 1/12800, for example, frame 3 at 1/25 becomes 3 * 512 = 1536.
    av_packet_rescale_ts(pPacket, timeBase, m_pContext->streams[nStream]->time_base);
    // Takes over the packet's reference, also on failure, and may hold the packet back to order
    // the streams by dts. An error can thus concern an earlier packet.
    return av_interleaved_write_frame(m_pContext, pPacket);
}

int CMp4Writer::WriteVideo(AVPacket* pPacket, std::int64_t nPts, std::int64_t nDts, bool bKey)
{
    if (m_bLengthPrefixVideo) {
        if (const int nStatus = ToLengthPrefixed(pPacket); nStatus < 0)
            return nStatus;
    }
    pPacket->pts = nPts;
    pPacket->dts = nDts;
    pPacket->duration = 1;
    // Replaces all flags the packet had: the caller alone decides what is a key frame.
    pPacket->flags = bKey ? AV_PKT_FLAG_KEY : 0;
    return Write(pPacket, m_nVideoStream, m_videoTimeBase);
}

int CMp4Writer::WriteAudio(const std::vector<std::uint8_t>& data, std::int64_t nPts, std::int64_t nDuration)
{
    AVPacket* pPacket = av_packet_alloc();
    if (pPacket == nullptr || av_new_packet(pPacket, static_cast<int>(data.size())) < 0) {
        av_packet_free(&pPacket);
        return AVERROR(ENOMEM);
    }
    std::memcpy(pPacket->data, data.data(), data.size());
    pPacket->pts = pPacket->dts = nPts;
    pPacket->duration = nDuration;
    pPacket->flags = AV_PKT_FLAG_KEY;
    const int nStatus = Write(pPacket, m_nAudioStream, m_audioTimeBase);
    // The data already went to the muxer; this frees the emptied packet itself.
    av_packet_free(&pPacket);
    return nStatus;
}

int CMp4Writer::WriteCopied(AVPacket* pPacket, AVRational inputTimeBase, bool bVideo)
{
    const int nStream = bVideo ? m_nVideoStream : m_nAudioStream;
    return nStream < 0 ? AVERROR(EINVAL) : Write(pPacket, nStream, inputTimeBase);
}

int CMp4Writer::Finish()
{
    int nStatus = m_bHeaderWritten ? av_write_trailer(m_pContext) : AVERROR(EINVAL);
    if (nStatus >= 0 && m_output->pIo->error < 0)
        nStatus = m_output->pIo->error;
    // Waits even after an error, but the first error is the one returned.
    if (const int nError = m_output->pWriter->Flush(); nError != 0 && nStatus >= 0)
        nStatus = AVERROR(nError);
    m_output->CloseIo();
    m_output->pWriter.reset();
    if (nStatus < 0)
        return nStatus;
    struct stat written {};
    // Taken out of m_output so that its destructor cannot close the same number again, even if
    // close fails.
    const int fd = std::exchange(m_output->fd, -1);
    m_nBytes = ::fstat(fd, &written) == 0 ? static_cast<std::uint64_t>(written.st_size) : 0;
    // Some file systems report a failed write only at close, so the file is not kept before this
    // succeeds.
    if (::close(fd) != 0)
        return AVERROR(errno);
    if (!m_output->created.LostReason().empty()) // the folder or the file is no longer where it was
        return AVERROR(ENOENT);
    m_output->created.Keep();
    return 0;
}
