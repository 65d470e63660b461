/*
 * Compares a recording with an MP4 file, the picture byte for byte and the sound by its length and
 * start, and hashes both files. The scan of the recording drives the work: its callbacks feed the
 * video path, which hands back access units, and for each of them the next video sample is pulled
 * from the demuxer, with the sound decoded on the way. Frames left over, counts and sound are
 * checked after the scan, and the hashes are finished last. A difference goes into the report,
 * where the first one stays, while a failure to read or parse ends the run with its own result.
 */
#include "convert/mp4_verifier.h"

#include "convert/annexb.h"
#include "convert/hashing_input.h"
#include "convert/log.h"
#include "convert/sha256.h"
#include "convert/video_path.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kIoBufferSize = 256 * 1024;
// The MP4 file's audio times are whole samples of 1/8000 s; the engine
// rounds the sound's start to one.
constexpr double kSoundStartTolerance = 0.001;

// A view into a packet's bytes that owns nothing, so it is valid only as long as that packet.
struct NalBytes {
    const std::uint8_t* pData;
    std::size_t nBytes;
};

// The zero bytes that may end a NAL unit belong to the byte stream, not to
// the unit: neither form keeps them reliably.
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
        // i never passes nBytes, so this subtraction cannot wrap; a tail shorter than a prefix
        // makes the sample malformed.
        if (nBytes - i < nPrefix)
            return false;
        std::size_t nLength = 0;
        // The length is big-endian: the prefix 00 00 01 2C gives 300.
        for (std::size_t k = 0; k < nPrefix; ++k)
            nLength = nLength << 8 | pData[i + k];
        i += nPrefix;
        // Compared with what is left rather than by adding to i, so a huge length cannot overflow
        // the sum.
        if (nLength > nBytes - i)
            return false;
        // A unit that is empty, or nothing but zeros, is left out and does not count in the
        // comparison.
        if (const NalBytes nal = WithoutTrailingZeros(pData + i, nLength); nal.nBytes > 0)
            nals.push_back(nal);
        // Steps by the stored length, not the trimmed one, or the next prefix would be read from
        // the zeros just cut.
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
    // No configuration at all, or one that opens with the start code 00 00 01 or 00 00 00 01,
    // means Annex-B.
    if (n == 0 || (n >= 3 && p[0] == 0 && p[1] == 0 && (p[2] == 1 || (n >= 4 && p[2] == 0 && p[3] == 1))))
        return 0;
    // The low two bits of this avcC byte hold the prefix size less one, so 0xFF gives 4 bytes. The
    // test of n keeps p[4] within the data.
    if (parameters.codec_id == AV_CODEC_ID_H264 && n >= 5 && p[0] == 1)
        return (p[4] & 3) + 1;
    // hvcC keeps the same two bits in byte 21, behind its longer profile and level fields.
    if (parameters.codec_id == AV_CODEC_ID_HEVC && n >= 23 && p[0] == 1)
        return (p[21] & 3) + 1;
    return -1;
}

// What differs between an access unit of the recording and an MP4 sample,
// or empty.
std::string CompareNals(const std::vector<NalBytes>& recording, const std::vector<NalBytes>& mp4)
{
    // Checked first, since the loop below indexes both lists with the same i.
    if (recording.size() != mp4.size())
        return "it holds " + std::to_string(recording.size()) + " NAL units in the recording, "
            + std::to_string(mp4.size()) + " in the MP4 file";
    for (std::size_t i = 0; i < recording.size(); ++i) {
        const NalBytes& a = recording[i];
        const NalBytes& b = mp4[i];
        // Only the common length is compared, so that a unit which is a prefix of the other is
        // reported by its length: 5 and 7 bytes with the same first 5 pass the byte test and fail
        // the size test.
        const std::size_t nCommon = std::min(a.nBytes, b.nBytes);
        const auto nSame =
            static_cast<std::size_t>(std::mismatch(a.pData, a.pData + nCommon, b.pData).first - a.pData);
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

// The MP4 file as FFmpeg's demuxer reads it, hashed on the way: bytes that
// extend the run hashed so far are hashed as they are read; what the demuxer
// passed over, and its index read out of order at the end of the file, is
// read once more at the end.
class CMp4Source {
public:
    CMp4Source() = default;
    ~CMp4Source()
    {
        // The buffer is freed through the context because FFmpeg may have replaced the one given
        // to it, and avio_context_free leaves it alone.
        if (m_pIo != nullptr) {
            av_freep(&m_pIo->buffer);
            avio_context_free(&m_pIo);
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The I/O context holds this object's address as its opaque pointer, so a copy would share the
    // descriptor and the context with the original.
    CMp4Source(const CMp4Source&) = delete;
    CMp4Source& operator=(const CMp4Source&) = delete;

    // 0, or the errno (EISDIR, ENODEV for what is not a regular file).
    int Open(const std::string& strPath)
    {
        // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the check for a regular
        // file then turns it away. On an error the descriptor stays in m_fd for the destructor to
        // close.
        m_fd = ::open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            return errno;
        struct stat st {};
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
            return S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        m_nSize = static_cast<std::uint64_t>(st.st_size);
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        auto* pBuffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
        if (pBuffer != nullptr)
            m_pIo = avio_alloc_context(pBuffer, kIoBufferSize, 0, this, Read, nullptr, Seek);
        // Covers both failures: without a buffer m_pIo is still null, and av_free accepts a null
        // pointer.
        if (m_pIo == nullptr) {
            av_free(pBuffer);
            return ENOMEM;
        }
        return 0;
    }
    AVIOContext* Io() const { return m_pIo; }
    // 0, or the errno of a failed read (ECANCELED when stopped).
    int FinishHash(std::string& strHex, const std::stop_token& stop)
    {
        // Takes up the hash at m_nHashed, where the demuxer's reads left it. The hex text is set
        // even after a failed read, so the caller must look at the status first. It ends the hash,
        // so no read may follow.
        const int nError = HashFileFrom(m_fd, m_nHashed, m_hash, stop);
        strHex = m_hash.FinishHex();
        return nError;
    }

private:
    static int Read(void* pOpaque, std::uint8_t* pBuffer, int nBytes)
    {
        auto* pSource = static_cast<CMp4Source*>(pOpaque);
        ssize_t nRead = 0;
        // pread takes its position from m_nPos and leaves the descriptor's own offset alone, so
        // Seek needs no system call. An interrupted read is repeated.
        do
            nRead = ::pread(pSource->m_fd, pBuffer, static_cast<std::size_t>(nBytes), static_cast<off_t>(pSource->m_nPos));
        while (nRead < 0 && errno == EINTR);
        if (nRead < 0)
            return AVERROR(errno);
        if (nRead == 0)
            return AVERROR_EOF;
        const std::uint64_t nEnd = pSource->m_nPos + static_cast<std::uint64_t>(nRead);
        // Only a read that touches the hashed run and goes beyond it adds to the hash. With 1000
        // bytes hashed, a read of 500 at 800 adds its last 300 and moves the mark to 1300; a read
        // at 2000 would leave a gap and adds nothing.
        if (pSource->m_nPos <= pSource->m_nHashed && nEnd > pSource->m_nHashed) {
            pSource->m_hash.Update(pBuffer + (pSource->m_nHashed - pSource->m_nPos), nEnd - pSource->m_nHashed);
            pSource->m_nHashed = nEnd;
        }
        pSource->m_nPos = nEnd;
        return static_cast<int>(nRead);
    }
    static std::int64_t Seek(void* pOpaque, std::int64_t nOffset, int nWhence)
    {
        auto* pSource = static_cast<CMp4Source*>(pOpaque);
        const auto nSize = static_cast<std::int64_t>(pSource->m_nSize);
        std::int64_t nPosition = nOffset;
        // AVSEEK_FORCE is only a hint and is masked off so that the cases match. AVSEEK_SIZE asks
        // for the size and must not move the position.
        switch (nWhence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return nSize;
        case SEEK_SET: break;
        case SEEK_CUR: nPosition += static_cast<std::int64_t>(pSource->m_nPos); break;
        case SEEK_END: nPosition += nSize; break;
        default: return AVERROR(EINVAL);
        }
        if (nPosition < 0)
            return AVERROR(EINVAL);
        // A position past the end is accepted; the next Read then gets no bytes and reports the
        // end of the file.
        pSource->m_nPos = static_cast<std::uint64_t>(nPosition);
        return nPosition;
    }

    int m_fd = -1;
    std::uint64_t m_nSize = 0;
    std::uint64_t m_nPos = 0;
    std::uint64_t m_nHashed = 0;
    CSha256 m_hash;
    AVIOContext* m_pIo = nullptr;
};

struct FormatCloser {
    void operator()(AVFormatContext* pContext) const { avformat_close_input(&pContext); }
};
struct CodecFreer {
    void operator()(AVCodecContext* pContext) const { avcodec_free_context(&pContext); }
};
struct FrameFreer {
    void operator()(AVFrame* pFrame) const { av_frame_free(&pFrame); }
};

// One verification: the recording's scanner and video path on one side, the
// MP4 file's demuxer on the other, a video sample taken for each access unit.
class CVerification : private IRecordingSink, private IAccessUnitSink {
public:
    CVerification(const VerifyRequest& request, VerificationReport& report, std::stop_token stop)
        : m_request(request), m_report(report), m_stop(std::move(stop)), m_video(request.strRecordingPath)
    {
        // Must come before the first video bytes are added, since OnAccessUnit is where frames are
        // compared and counted.
        m_video.ObserveFrames(*this);
    }
    ConversionResult Run();

private:
    bool OnVideo(const unsigned char* pData, std::size_t nBytes) override;
    bool OnAlaw(const unsigned char* pData, std::size_t nBytes) override;
    bool OnBytesRead(std::uint64_t nBytes) override;
    bool OnFault(std::uint64_t nOffset, int nKind) override;
    int OnAccessUnit(AccessUnit& unit) override;

    ConversionResult OpenRecording();
    ConversionResult OpenMp4();
    ConversionResult OpenAudioDecoder();
    bool Fail(ConversionStage stage, int nStatus, std::string strReason);
    bool NextVideoSample(PacketPtr& sample);
    void DecodeAudio(const AVPacket* pPacket);
    void Differ(std::int64_t nFrame, const std::string& strWhat);
    void CompareFrame(std::int64_t nFrame, const AccessUnit& unit, const AVPacket& sample);
    bool ReadRestOfMp4();
    void CheckCounts();
    void CheckSound();
    ConversionResult FinishHashes();

    // Both are references to the caller's objects, which must outlive this one.
    const VerifyRequest& m_request;
    VerificationReport& m_report;
    std::stop_token m_stop;
    // Holds something useful only once m_bFailed is set.
    ConversionResult m_result;
    bool m_bFailed = false;

    CRecordingFile m_recording;
    // Empty until OpenRecording has succeeded; Run and FinishHashes use it without a test.
    std::optional<CHashingInput> m_hashing;
    CVideoPath m_video;
    bool m_bSoundSeen = false;

    // Declared before m_mp4 and so destroyed after it: the demuxer is closed while the I/O context
    // it reads through still exists.
    CMp4Source m_source;
    std::unique_ptr<AVFormatContext, FormatCloser> m_mp4;
    int m_nVideoStream = -1;
    int m_nAudioStream = -1;
    int m_nLengthBytes = 0;
    bool m_bMp4Ended = false;
    // In the order of the file's samples, which is decoding order; CheckSound sorts a copy.
    std::vector<std::int64_t> m_videoPts;
    std::unique_ptr<AVCodecContext, CodecFreer> m_audioDecoder;
    std::unique_ptr<AVFrame, FrameFreer> m_audioFrame;
    std::int64_t m_nFirstPacketPts = AV_NOPTS_VALUE;  // of the sound's first packet, its silence
    std::int64_t m_nFirstDecodedPts = AV_NOPTS_VALUE; // after what the file's edit list cuts
    std::int64_t m_nFrameSamples = 0;
    std::int64_t m_nDecodedSamples = 0;
    bool m_bSoundUndecodable = false;
};

bool CVerification::Fail(ConversionStage stage, int nStatus, std::string strReason)
{
    // The first failure wins, and none is recorded once a stop is requested, so that a cancelled
    // run is not reported as a broken one. The result is false in either case, which lets callers
    // return the call itself.
    if (!m_bFailed && !m_stop.stop_requested()) {
        m_bFailed = true;
        m_result = FailedAt(stage, nStatus, std::move(strReason));
    }
    return false;
}

void CVerification::Differ(std::int64_t nFrame, const std::string& strWhat)
{
    // Later differences are often consequences of the first, so only that one is kept. A negative
    // frame number stands for the file as a whole.
    if (!m_report.Matches())
        return;
    m_report.nDifferentFrame = nFrame;
    m_report.strDifference = nFrame >= 0 ? "frame " + std::to_string(nFrame) + ": " + strWhat : strWhat;
}

ConversionResult CVerification::OpenRecording()
{
    const int nError = m_recording.Open(m_request.strRecordingPath.c_str());
    if (nError == ENODEV)
        return FailedAt(ConversionStage::kOpenRecording, AVERROR(nError),
                        "not a regular file: " + m_request.strRecordingPath);
    if (nError != 0)
        return FailedAt(ConversionStage::kOpenRecording, AVERROR(nError),
                        ErrnoReason(nError, m_request.strRecordingPath));
    m_hashing.emplace(m_recording);
    return {};
}

ConversionResult CVerification::OpenMp4()
{
    const std::string& strPath = m_request.strMp4Path;
    if (const int nError = m_source.Open(strPath); nError != 0) {
        const std::string strReason = nError == ENODEV ? "not a regular file: " + strPath : ErrnoReason(nError, strPath);
        return FailedAt(ConversionStage::kReadMp4, AVERROR(nError), strReason);
    }
    AVFormatContext* pContext = avformat_alloc_context();
    if (pContext == nullptr)
        return FailedAt(ConversionStage::kReadMp4, AVERROR(ENOMEM), "out of memory");
    pContext->pb = m_source.Io();
    // Tells FFmpeg that the I/O context is ours, so closing the input does not free it; CMp4Source
    // does that.
    pContext->flags |= AVFMT_FLAG_CUSTOM_IO;
    const int nStatus = avformat_open_input(&pContext, nullptr, av_find_input_format("mp4"), nullptr);
    if (nStatus < 0) // pContext is freed
        return FailedAt(ConversionStage::kReadMp4, nStatus,
                        "not a complete MP4 file (unfinished, damaged or of another kind): " + strPath);
    m_mp4.reset(pContext);
    m_nVideoStream = av_find_best_stream(pContext, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m_nVideoStream < 0)
        return FailedAt(ConversionStage::kReadMp4, AVERROR_INVALIDDATA, "the MP4 file holds no video: " + strPath);
    m_nLengthBytes = LengthPrefixBytes(*pContext->streams[m_nVideoStream]->codecpar);
    // Recorded as a difference, not a failure: the run goes on to the counts and hashes, and
    // CompareFrame skips the bytes it could not split.
    if (m_nLengthBytes < 0)
        Differ(-1, "the MP4 file's video has a decoder configuration that cannot be read");
    m_nAudioStream = av_find_best_stream(pContext, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    return OpenAudioDecoder();
}

ConversionResult CVerification::OpenAudioDecoder()
{
    // A file without sound is no error here; CheckSound decides, once it is known whether the
    // recording has any.
    if (m_nAudioStream < 0)
        return {};
    const AVStream* pStream = m_mp4->streams[m_nAudioStream];
    const AVCodec* pCodec = avcodec_find_decoder(pStream->codecpar->codec_id);
    m_audioDecoder.reset(pCodec != nullptr ? avcodec_alloc_context3(pCodec) : nullptr);
    m_audioFrame.reset(av_frame_alloc());
    if (!m_audioDecoder || !m_audioFrame || avcodec_parameters_to_context(m_audioDecoder.get(), pStream->codecpar) < 0)
        return FailedAt(ConversionStage::kReadMp4, AVERROR(ENOMEM), "out of memory");
    // The decoder needs the time base to move a frame's timestamp when it cuts samples from its
    // start, and CheckSound relies on that timestamp.
    m_audioDecoder->pkt_timebase = pStream->time_base;
    // The picture can still be compared, so the run continues. With the decoder reset, DecodeAudio
    // does nothing and CheckSound reports the sound.
    if (avcodec_open2(m_audioDecoder.get(), pCodec, nullptr) < 0) {
        m_audioDecoder.reset();
        m_bSoundUndecodable = true;
    }
    return {};
}

void CVerification::DecodeAudio(const AVPacket* pPacket)
{
    if (!m_audioDecoder)
        return;
    // A null packet drains the decoder; after it no further packet is accepted, so it must come
    // last.
    int nStatus = avcodec_send_packet(m_audioDecoder.get(), pPacket);
    while (nStatus >= 0) {
        nStatus = avcodec_receive_frame(m_audioDecoder.get(), m_audioFrame.get());
        if (nStatus < 0)
            break;
        if (m_nFirstDecodedPts == AV_NOPTS_VALUE) {
            m_nFirstDecodedPts = m_audioFrame->best_effort_timestamp;
            m_nFrameSamples = m_audioFrame->nb_samples;
        }
        m_nDecodedSamples += m_audioFrame->nb_samples;
        av_frame_unref(m_audioFrame.get());
    }
    // EAGAIN means the decoder wants another packet and EOF that it is drained. Any other status,
    // from the send or the receive, marks the sound as undecodable for good.
    if (nStatus != AVERROR(EAGAIN) && nStatus != AVERROR_EOF)
        m_bSoundUndecodable = true;
}

// The next video sample of the MP4 file; the sound's packets on the way are
// decoded. False at the end of the file, or when reading failed.
bool CVerification::NextVideoSample(PacketPtr& sample)
{
    // Called again for every access unit the recording has beyond the MP4 file's last sample, so
    // the end is remembered.
    if (m_bMp4Ended)
        return false;
    sample.reset(av_packet_alloc());
    if (!sample)
        return Fail(ConversionStage::kReadMp4, AVERROR(ENOMEM), "out of memory");
    for (;;) {
        const int nStatus = av_read_frame(m_mp4.get(), sample.get());
        if (nStatus == AVERROR_EOF) {
            m_bMp4Ended = true;
            return false;
        }
        if (nStatus < 0)
            return Fail(ConversionStage::kReadMp4, nStatus, FfmpegReason(nStatus, m_request.strMp4Path));
        if (sample->stream_index == m_nVideoStream) {
            // Counted before the return, so the sample just given has the index nMp4Frames - 1.
            ++m_report.nMp4Frames;
            m_videoPts.push_back(sample->pts);
            return true;
        }
        // Taken from the packet and not the decoded frame, because the decoder may already leave
        // out the silence at the front.
        if (sample->stream_index == m_nAudioStream && m_nFirstPacketPts == AV_NOPTS_VALUE)
            m_nFirstPacketPts = sample->pts;
        if (sample->stream_index == m_nAudioStream)
            DecodeAudio(sample.get());
        av_packet_unref(sample.get());
    }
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
        return Differ(nFrame, "the MP4 file's sample is malformed (a NAL unit's length runs past its end)");
    // Both lists point into packets that the caller holds until this returns.
    const std::vector<NalBytes> recordingNals = AnnexBNals(unit.packet->data, static_cast<std::size_t>(unit.packet->size));
    if (const std::string strWhat = CompareNals(recordingNals, mp4Nals); !strWhat.empty())
        Differ(nFrame, strWhat);
}

int CVerification::OnAccessUnit(AccessUnit& unit)
{
    const std::int64_t nFrame = m_report.nRecordingFrames++;
    PacketPtr sample;
    // Both sides advance in step, one sample for each access unit. Running out of samples is not
    // an error here: counting goes on and CheckCounts names the first missing frame.
    if (NextVideoSample(sample))
        CompareFrame(nFrame, unit, *sample);
    else if (m_bFailed)
        return AVERROR_EXIT;
    return 0;
}

bool CVerification::OnVideo(const unsigned char* pData, std::size_t nBytes)
{
    // The status may be the AVERROR_EXIT from OnAccessUnit coming back through the video path; the
    // reason recorded there is then kept instead of a parse error.
    if (const int nStatus = m_video.Add(pData, nBytes); nStatus < 0)
        return m_bFailed ? false : Fail(ConversionStage::kParseVideo, nStatus, "the video stream cannot be parsed");
    return true;
}

bool CVerification::OnAlaw(const unsigned char*, std::size_t nBytes)
{
    // Marks how much video came before the first audio packet; FrameBeforeMark later turns that
    // into the frame the sound should start with.
    if (!m_bSoundSeen) {
        m_bSoundSeen = true;
        m_video.MarkOffset(static_cast<std::int64_t>(m_video.BytesAdded()));
    }
    // A-law has one byte per sample, so 160 bytes are 160 samples.
    m_report.nRecordingSamples += static_cast<std::int64_t>(nBytes);
    return true;
}

bool CVerification::OnBytesRead(std::uint64_t) { return !m_stop.stop_requested(); }

bool CVerification::OnFault(std::uint64_t nOffset, int nKind)
{
    // Malformed packets are listed beside the result and do not count as a difference.
    m_report.faults.push_back(MalformedPacketFault(nOffset, static_cast<ScanEnd>(nKind)));
    return true;
}

// The MP4 file's frames after the recording's last, and the rest of its sound.
bool CVerification::ReadRestOfMp4()
{
    PacketPtr sample;
    // With 100 frames in the recording and 102 in the MP4 file, the first call raises the count to
    // 101 and frame 100 is named; the second changes nothing. The loop also takes in the sound
    // that is left.
    while (NextVideoSample(sample))
        Differ(m_report.nMp4Frames - 1, "not in the recording");
    if (m_bFailed)
        return false;
    DecodeAudio(nullptr);
    return true;
}

void CVerification::CheckCounts()
{
    m_report.nFramesLeftOut = m_video.FramesDropped();
    if (m_report.nRecordingFrames == m_report.nMp4Frames)
        return;
    const std::string strCounts = " (the MP4 file holds " + std::to_string(m_report.nMp4Frames)
        + " frames, the recording " + std::to_string(m_report.nRecordingFrames) + ")";
    // Frames count from 0, so with 98 in the MP4 file and 100 in the recording the first one
    // missing is frame 98.
    if (m_report.nRecordingFrames > m_report.nMp4Frames)
        Differ(m_report.nMp4Frames, "missing from the MP4 file" + strCounts);
    else
        m_report.strDifference += strCounts; // a frame "not in the recording" was named
}

// The MP4 file's sound covers the recording's and starts with the frame
// that the recording's first audio packet follows (with the sound as the
// clock, with the picture).
void CVerification::CheckSound()
{
    if (m_report.nRecordingSamples == 0)
        return;
    if (m_nAudioStream < 0)
        return Differ(-1, "the MP4 file has no sound; the recording has " + std::to_string(m_report.nRecordingSamples)
                              + " samples");
    // Must precede the use of m_audioDecoder below, which is null when the decoder could not be
    // opened.
    if (m_bSoundUndecodable)
        return Differ(-1, "the MP4 file's sound does not decode");
    if (m_nDecodedSamples == 0 || m_nFirstPacketPts == AV_NOPTS_VALUE)
        return Differ(-1, "the MP4 file's sound is empty; the recording has " + std::to_string(m_report.nRecordingSamples)
                              + " samples");
    // The sound starts after the engine's silence, which the file's edit list
    // may have cut from what the decoder gives already.
    const AVRational soundBase = m_mp4->streams[m_nAudioStream]->time_base;
    const AVRational sampleBase{1, m_audioDecoder->sample_rate};
    // Adds the silent frames to the first packet's time. If there were two of 1024 samples, a
    // first packet at 0 with a 1/8000 time base would put the sound at 2048.
    const std::int64_t nSoundStart = m_nFirstPacketPts
        + av_rescale_q(static_cast<std::int64_t>(kLeadingSilenceFrames) * m_nFrameSamples, sampleBase, soundBase);
    // The silence still present in the decoded samples. In that example a first decoded frame at 0
    // gives 2048 to subtract, and one at 2048, after the edit list's cut, gives 0.
    const std::int64_t nSamplesBefore = av_rescale_q(nSoundStart - m_nFirstDecodedPts, soundBase, sampleBase);
    m_report.nMp4Samples = m_nDecodedSamples - std::max<std::int64_t>(0, nSamplesBefore);
    // Only too few samples are a difference; coded sound comes in whole frames and may run over.
    if (m_report.nMp4Samples < m_report.nRecordingSamples)
        return Differ(-1, "the MP4 file's sound decodes to " + std::to_string(m_report.nMp4Samples)
                              + " samples, fewer than the recording's " + std::to_string(m_report.nRecordingSamples));
    // Sorted into display order, since reordered pictures are stored in decoding order; pts[n] is
    // then the n-th picture shown.
    std::vector<std::int64_t> pts = m_videoPts;
    std::sort(pts.begin(), pts.end());
    const std::int64_t nFrame = m_request.timing == FrameTiming::kAudio ? 0 : m_video.FrameBeforeMark();
    // Without a frame to measure from, the start of the sound is left unchecked and the report's
    // two times stay as they were.
    if (pts.empty() || nFrame < 0 || nFrame >= static_cast<std::int64_t>(pts.size()))
        return;
    const AVRational videoBase = m_mp4->streams[m_nVideoStream]->time_base;
    // Both times count from the first picture shown. At 25 frames per second and a 1/90000 time
    // base, frame 3 is 10800 ticks on, which is 0.12 s.
    m_report.dExpectedSoundStart = static_cast<double>(pts[nFrame] - pts[0]) * av_q2d(videoBase);
    m_report.dSoundStart =
        static_cast<double>(nSoundStart) * av_q2d(soundBase) - static_cast<double>(pts[0]) * av_q2d(videoBase);
    // One sample lasts 0.000125 s, so rounding to a whole sample stays well inside the tolerance.
    if (std::abs(m_report.dSoundStart - m_report.dExpectedSoundStart) > kSoundStartTolerance)
        Differ(-1, "the sound starts " + Seconds(m_report.dSoundStart) + " after the first picture; the recording "
                       + "puts it at " + Seconds(m_report.dExpectedSoundStart) + " (with frame "
                       + std::to_string(nFrame) + ")");
}

ConversionResult CVerification::FinishHashes()
{
    m_report.strRecordingSha256 = m_hashing->FinishHex();
    const int nError = m_source.FinishHash(m_report.strMp4Sha256, m_stop);
    if (nError == ECANCELED)
        return StoppedResult();
    if (nError != 0)
        return FailedAt(ConversionStage::kReadMp4, AVERROR(nError), ErrnoReason(nError, m_request.strMp4Path));
    return {};
}

ConversionResult CVerification::Run()
{
    const CScopedLogTag tag(std::filesystem::path(m_request.strMp4Path).filename().string());
    ForwardFfmpegLog();
    if (ConversionResult opened = OpenRecording(); !opened.Ok())
        return opened;
    if (ConversionResult opened = OpenMp4(); !opened.Ok())
        return opened;
    // The whole comparison of frames happens inside this call, through the callbacks above.
    const ScanOutcome outcome = ScanRecording(*m_hashing, *this, kScanBlockBytes, m_request.bSalvage);
    // The order of the tests matters. A callback that returns false interrupts the scan too, so a
    // stop and then this object's own failure are looked at before the scan's outcome, which would
    // hide the real cause.
    if (m_stop.stop_requested())
        return StoppedResult();
    if (m_bFailed)
        return m_result;
    if (outcome.end != ScanEnd::kEnd || !outcome.bStarted)
        return ScanFailure(outcome, m_recording.Size(), m_request.strRecordingPath);
    // Brings out what the video path still holds, by way of OnAccessUnit. It must run before
    // ReadRestOfMp4, which would otherwise take the matching samples for extra frames.
    if (const int nStatus = m_video.End(); nStatus < 0)
        return m_bFailed ? m_result
                         : FailedAt(ConversionStage::kParseVideo, nStatus, "the video stream cannot be parsed");
    if (!ReadRestOfMp4())
        return m_result;
    // Before the sound, so that a missing frame is the difference reported when both are wrong.
    CheckCounts();
    CheckSound();
    return FinishHashes();
}

} // namespace

ConversionResult VerifyMp4(const VerifyRequest& request, VerificationReport& report, std::stop_token stop)
{
    // Clears what an earlier call left, since Differ would keep an old difference and the counts
    // would add up.
    report = {};
    try {
        // Running out of memory in any container or string ends here as an ordinary result; the
        // object's destructor has closed both files by then.
        return CVerification(request, report, std::move(stop)).Run();
    } catch (const std::bad_alloc&) {
        return FailedAt(ConversionStage::kReadRecording, AVERROR(ENOMEM), "out of memory");
    }
}
