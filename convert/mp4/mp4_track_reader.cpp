#include "convert/mp4/mp4_track_reader.h"

#include "convert/support/background_sha256.h"
#include "convert/support/failure_reasons.h"
#include "convert/recording/recording_scanner.h"

#include <cerrno>
#include <optional>
#include <vector>

#include <unistd.h>

namespace {

// Longer stretches are hashed at the end (the demuxer's first jump, to the
// index at the end of the file, is one).
constexpr std::uint64_t kMaxGapBytes = 4 * 1024 * 1024;

} // namespace

// The file under FFmpeg's reads, by pread at the position the demuxer asks.
struct CMp4TrackReader::Source {
    CRecordingFile file; // a regular file only, as a recording
    std::uint64_t nPosition = 0;
    std::uint64_t nHashed = 0; // the bytes before it are hashed
    std::optional<CBackgroundSha256> hash; // with a hash
    AVIOContext* pIo = nullptr;

    ~Source()
    {
        if (pIo != nullptr) {
            av_freep(&pIo->buffer);
            avio_context_free(&pIo);
        }
    }
    // 0, or the errno (EISDIR, ENODEV for what is not a regular file).
    int Open(const std::string& strPath, int nBufferBytes)
    {
        if (const int nError = file.Open(strPath.c_str()); nError != 0)
            return nError;
        auto* pBuffer = static_cast<unsigned char*>(av_malloc(static_cast<std::size_t>(nBufferBytes)));
        if (pBuffer != nullptr)
            pIo = avio_alloc_context(pBuffer, nBufferBytes, 0, this, Read, nullptr, Seek);
        if (pIo == nullptr) {
            av_free(pBuffer);
            return ENOMEM;
        }
        return 0;
    }
    // A short stretch that the demuxer passed over (another track's samples)
    // is read here, so that the hashed run goes on.
    int HashGap()
    {
        if (!hash || nPosition <= nHashed || nPosition - nHashed > kMaxGapBytes)
            return 0;
        std::vector<std::uint8_t> gap(nPosition - nHashed);
        const ssize_t nRead = ::pread(file.Fd(), gap.data(), gap.size(), static_cast<off_t>(nHashed));
        if (nRead != static_cast<ssize_t>(gap.size()))
            return nRead < 0 ? AVERROR(errno) : 0;
        hash->Update(gap.data(), gap.size());
        nHashed = nPosition;
        return 0;
    }
    void Hash(const std::uint8_t* pData, std::uint64_t nEnd)
    {
        if (hash && nPosition <= nHashed && nEnd > nHashed) {
            hash->Update(pData + (nHashed - nPosition), nEnd - nHashed);
            nHashed = nEnd;
        }
    }
    static int Read(void* pOpaque, std::uint8_t* pBuffer, int nBytes)
    {
        auto* pSource = static_cast<Source*>(pOpaque);
        if (const int nStatus = pSource->HashGap(); nStatus < 0)
            return nStatus;
        ssize_t nRead = 0;
        do
            nRead = ::pread(pSource->file.Fd(), pBuffer, static_cast<std::size_t>(nBytes), static_cast<off_t>(pSource->nPosition));
        while (nRead < 0 && errno == EINTR);
        if (nRead < 0)
            return AVERROR(errno);
        if (nRead == 0)
            return AVERROR_EOF;
        const std::uint64_t nEnd = pSource->nPosition + static_cast<std::uint64_t>(nRead);
        pSource->Hash(pBuffer, nEnd);
        pSource->nPosition = nEnd;
        return static_cast<int>(nRead);
    }
    static std::int64_t Seek(void* pOpaque, std::int64_t nOffset, int nWhence)
    {
        auto* pSource = static_cast<Source*>(pOpaque);
        const auto nSize = static_cast<std::int64_t>(pSource->file.Size());
        std::int64_t nPosition = nOffset;
        switch (nWhence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return nSize;
        case SEEK_SET: break;
        case SEEK_CUR: nPosition += static_cast<std::int64_t>(pSource->nPosition); break;
        case SEEK_END: nPosition += nSize; break;
        default: return AVERROR(EINVAL);
        }
        if (nPosition < 0)
            return AVERROR(EINVAL);
        pSource->nPosition = static_cast<std::uint64_t>(nPosition);
        return nPosition;
    }
};

CMp4TrackReader::CMp4TrackReader() : m_source(std::make_unique<Source>()) {}

CMp4TrackReader::~CMp4TrackReader() { avformat_close_input(&m_pContext); }

std::optional<Failure> CMp4TrackReader::Open(const std::string& strPath, AVMediaType type, bool bHash, int nBufferBytes)
{
    if (bHash)
        m_source->hash.emplace();
    if (const int nError = m_source->Open(strPath, nBufferBytes); nError != 0) {
        return ErrnoFailure(ConversionStage::kReadMp4, nError, OpenReason(nError, strPath));
    }
    AVFormatContext* pContext = avformat_alloc_context();
    if (pContext == nullptr)
        return ErrnoFailure(ConversionStage::kReadMp4, ENOMEM, "out of memory");
    pContext->pb = m_source->pIo;
    pContext->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (const int nStatus = avformat_open_input(&pContext, nullptr, av_find_input_format("mp4"), nullptr); nStatus < 0)
        return FfmpegFailure(ConversionStage::kReadMp4, nStatus, // pContext is freed
                             "not a complete MP4 file (unfinished, damaged or of another kind): " + strPath);
    m_pContext = pContext;
    m_nStream = av_find_best_stream(pContext, type, -1, -1, nullptr, 0);
    for (unsigned i = 0; i < pContext->nb_streams; ++i) {
        if (static_cast<int>(i) != m_nStream)
            pContext->streams[i]->discard = AVDISCARD_ALL;
    }
    return std::nullopt;
}

const AVStream* CMp4TrackReader::Stream() const
{
    return m_nStream >= 0 ? m_pContext->streams[m_nStream] : nullptr;
}

int CMp4TrackReader::Fd() const { return m_source->file.Fd(); }

std::uint64_t CMp4TrackReader::FileBytes() const { return m_source->file.Size(); }

namespace {

// A sample is a sync sample as the file's index (stss) says: the demuxer's
// parser also calls H.264 pictures with a recovery point keyframes.
void MarkSyncSample(AVPacket* pPacket, const AVIndexEntry* pEntry)
{
    if (pEntry == nullptr)
        return;
    pPacket->flags &= ~AV_PKT_FLAG_KEY;
    if ((pEntry->flags & AVINDEX_KEYFRAME) != 0)
        pPacket->flags |= AV_PKT_FLAG_KEY;
}

} // namespace

// The track's samples come in the order of its index (the other tracks are
// discarded): the index tells the next one's size before it is read.
int CMp4TrackReader::Next(AVPacket* pPacket, std::int64_t nMaxBytes)
{
    if (m_nStream < 0)
        return AVERROR_EOF;
    const AVIndexEntry* pEntry = avformat_index_get_entry(m_pContext->streams[m_nStream], m_nSamples);
    if (pEntry != nullptr && pEntry->size > nMaxBytes)
        return kSampleTooLong;
    for (;;) {
        const int nStatus = av_read_frame(m_pContext, pPacket);
        if (nStatus < 0)
            return nStatus;
        if (pPacket->stream_index == m_nStream) {
            MarkSyncSample(pPacket, avformat_index_get_entry(m_pContext->streams[m_nStream], m_nSamples));
            ++m_nSamples;
            return nStatus;
        }
        av_packet_unref(pPacket);
    }
}

int CMp4TrackReader::FinishHash(std::string& strHex, const std::stop_token& stop)
{
    if (!m_source->hash)
        return EINVAL;
    const int nError = HashFileFrom(m_source->file.Fd(), m_source->nHashed, *m_source->hash, stop);
    strHex = m_source->hash->FinishHex();
    return nError;
}
