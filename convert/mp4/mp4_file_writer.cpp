/*
 * Builds an MP4 file front to back: header, media chunks, then the moov that indexes them. Sample
 * bytes go through Write to a background thread, while m_tables gathers sizes, times and chunk
 * offsets. Finish turns those tables into moov, ends the thread and only then patches the mdat
 * size in place, hashes on request and publishes. The calls that add to the file start with Check,
 * and Fail keeps the first failure, so later calls return it instead of writing on.
 */
#include "convert/mp4/mp4_file_writer.h"

#include "convert/mp4/background_writer.h"
#include "convert/mp4/mp4_boxes.h"
#include "convert/mp4/mp4_movie_box.h"
#include "convert/mp4/published_file.h"
#include "convert/support/background_sha256.h"
#include "convert/support/failure_reasons.h"
#include "convert/video/avc_config.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>
#include <limits>

#include <unistd.h>

namespace {

// ftyp is followed by an 8-byte free box and the 8-byte header of mdat; a
// media data of 4 GiB or more takes both for its 16-byte header instead.
constexpr std::size_t kMdatHeaderBytes = 16;

// Writes at an absolute offset, leaving the descriptor's own position alone, and loops because
// pwrite may take fewer bytes than asked. Gives 0 or a positive errno value, which PatchHeader
// wraps in AVERROR.
int PwriteAll(int fd, const std::uint8_t* pData, std::size_t nBytes, std::uint64_t nOffset)
{
    while (nBytes > 0) {
        const ssize_t nWritten = ::pwrite(fd, pData, nBytes, static_cast<off_t>(nOffset));
        if (nWritten < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        pData += nWritten;
        nBytes -= static_cast<std::size_t>(nWritten);
        nOffset += static_cast<std::uint64_t>(nWritten);
    }
    return 0;
}

} // namespace

// The hidden file and the thread that writes it.
struct CMp4FileWriter::Output {
    CPublishedFile published;
    std::unique_ptr<CBackgroundWriter> pWriter; // ends before the file is closed
    std::stop_token stop;
};

// What the moov will tell, and where the writing is.
struct CMp4FileWriter::Tables {
    Mp4Movie movie;
    bool bVideoSet = false;
    bool bHeaderWritten = false;
    enum class Chunk { kNone, kVideo, kSound } open = Chunk::kNone;
    std::uint64_t nOffset = 0;    // the file's size so far
    std::uint64_t nMdatStart = 0; // of the free box before mdat
};

// Defined here because unique_ptr needs Tables and Output complete, and the header only declares
// them.
CMp4FileWriter::CMp4FileWriter() : m_tables(std::make_unique<Tables>()) {}

CMp4FileWriter::~CMp4FileWriter()
{
    if (m_output)
        m_output->pWriter.reset();
}

int CMp4FileWriter::Create(const std::string& strFolder, const std::string& strStem, OnExisting existing,
                           std::stop_token stop)
{
    m_output = std::make_unique<Output>();
    m_output->stop = stop;
    const int nError = m_output->published.Create(strFolder, strStem, existing);
    // Copied before the error check, so that Path and WriteFailure have the name even when
    // creating failed.
    m_strPath = m_output->published.Path();
    if (nError != 0)
        return Fail(AVERROR(nError));
    m_output->pWriter = std::make_unique<CBackgroundWriter>(m_output->published.Fd(), true); // Publish syncs it
    return 0;
}

Failure CMp4FileWriter::WriteFailure(ConversionStage stage, int nStatus) const
{
    Failure failure = OutputFailure(stage, nStatus, m_strPath);
    if (m_output && !m_output->published.FolderReason().empty())
        failure.strReason = m_output->published.FolderReason();
    return failure;
}

void CMp4FileWriter::SetVideo(const Mp4VideoTrack& track)
{
    m_tables->movie.video = track;
    m_tables->bVideoSet = true;
}

void CMp4FileWriter::SetSound(const Mp4SoundTrack& track) { m_tables->movie.sound = track; }

void CMp4FileWriter::SetVideoTicks(AVRational tick, std::int64_t nFrameTicks)
{
    m_tables->movie.tick = tick;
    m_tables->movie.nFrameTicks = nFrameTicks;
}

// Keeps the first failure for Check to repeat, but returns the status at hand, so callers can pass
// it straight on.
int CMp4FileWriter::Fail(int nStatus)
{
    if (m_nFailed == 0)
        m_nFailed = nStatus;
    return nStatus;
}

// The writer is open, nothing failed and no stop was asked for.
int CMp4FileWriter::Check() const
{
    // The stored failure comes first, so a later stop request can't hide it.
    if (m_nFailed != 0)
        return m_nFailed;
    // No writer exists before Create, nor after Finish has ended it, so calls at those times get
    // AVERROR(EINVAL).
    if (!m_output || !m_output->pWriter)
        return AVERROR(EINVAL);
    return m_output->stop.stop_requested() ? AVERROR_EXIT : 0;
}

int CMp4FileWriter::Write(const std::uint8_t* pData, std::size_t nBytes)
{
    if (const int nError = m_output->pWriter->Write(pData, nBytes); nError != 0)
        return Fail(AVERROR(nError));
    m_tables->nOffset += nBytes;
    return 0;
}

int CMp4FileWriter::WriteHeader()
{
    if (const int nStatus = Check(); nStatus < 0)
        return nStatus;
    Tables& tables = *m_tables;
    const AVRational tick = tables.movie.tick;
    // The tick must already be positive here, though a later SetVideoTicks may still replace it
    // before Finish.
    if (!tables.bVideoSet || tables.bHeaderWritten || tick.num <= 0 || tick.den <= 0)
        return Fail(AVERROR(EINVAL));
    CBoxWriter box;
    box.Bytes(BuildFtyp(tables.movie.video.codec));
    // With an ftyp of 32 bytes, for instance, nMdatStart is 32: free lies at 32, mdat's header at
    // 40 and the first media byte at 48.
    tables.nMdatStart = box.Size();
    box.U32(8);
    box.FourCc("free");
    box.U32(0); // mdat's size, once known
    box.FourCc("mdat");
    if (const int nStatus = Write(box.Data().data(), box.Size()); nStatus < 0)
        return nStatus;
    if (const int nError = m_output->pWriter->Flush(); nError != 0)
        return Fail(AVERROR(nError));
    tables.bHeaderWritten = true;
    return 0;
}

int CMp4FileWriter::LeaveHoleForTests(std::uint64_t nBytes)
{
    if (const int nStatus = Check(); nStatus < 0)
        return nStatus;
    if (!m_tables->bHeaderWritten || m_tables->open != Tables::Chunk::kNone)
        return Fail(AVERROR(EINVAL));
    // Queued bytes must be written before lseek moves the file position, or they would land behind
    // the hole.
    if (const int nError = m_output->pWriter->Flush(); nError != 0)
        return Fail(AVERROR(nError));
    if (::lseek(m_output->published.Fd(), static_cast<off_t>(nBytes), SEEK_CUR) < 0)
        return Fail(AVERROR(errno));
    m_tables->nOffset += nBytes;
    return 0;
}

// Opens a chunk by recording the current offset and a sample count of 0, which the sample writers
// raise. Each call starts a new chunk, even for the track already open, and a sound chunk needs
// SetSound first.
int CMp4FileWriter::BeginChunk(bool bVideo)
{
    if (const int nStatus = Check(); nStatus < 0)
        return nStatus;
    Tables& tables = *m_tables;
    if (!tables.bHeaderWritten || (!bVideo && !tables.movie.sound))
        return Fail(AVERROR(EINVAL));
    Mp4TrackTable& table = bVideo ? static_cast<Mp4TrackTable&>(tables.movie.videoTable) : tables.movie.soundTable;
    table.chunkOffsets.Add(tables.nOffset);
    table.chunkSamples.Add(0);
    tables.open = bVideo ? Tables::Chunk::kVideo : Tables::Chunk::kSound;
    return 0;
}

int CMp4FileWriter::BeginVideoChunk() { return BeginChunk(true); }

int CMp4FileWriter::BeginSoundChunk() { return BeginChunk(false); }

int CMp4FileWriter::WriteVideoSample(const Mp4VideoSample& sample)
{
    if (const int nStatus = Check(); nStatus < 0)
        return nStatus;
    Mp4VideoTable& table = m_tables->movie.videoTable;
    // The first sample may have any decode time, negative too; after it, equal times are refused
    // as well as falling ones.
    const bool bRising = table.sizes.Empty() || sample.nDts > table.nLastDts;
    // A roll distance is stored as a signed 16-bit number, so 32767 is the limit; 0 means no
    // recovery point.
    const bool bRoll = sample.nRollDistance >= 0 && sample.nRollDistance <= std::numeric_limits<std::int16_t>::max();
    if (m_tables->open != Tables::Chunk::kVideo || !bRising || !bRoll
        || sample.nBytes > std::numeric_limits<std::uint32_t>::max())
        return Fail(AVERROR(EINVAL));
    if (const int nStatus = Write(sample.pData, sample.nBytes); nStatus < 0)
        return nStatus;
    table.sizes.Add(static_cast<std::uint32_t>(sample.nBytes));
    AddVideoTimes(table, sample);
    ++table.chunkSamples.Back();
    return 0;
}

int CMp4FileWriter::WriteSoundSample(const std::uint8_t* pData, std::size_t nBytes, std::int64_t nDuration)
{
    if (const int nStatus = Check(); nStatus < 0)
        return nStatus;
    Mp4SoundTable& table = m_tables->movie.soundTable;
    // Sizes and durations must fit in 32 bits, and a duration of 0 is refused.
    if (m_tables->open != Tables::Chunk::kSound || nDuration < 1
        || nDuration > std::numeric_limits<std::uint32_t>::max() || nBytes > std::numeric_limits<std::uint32_t>::max())
        return Fail(AVERROR(EINVAL));
    if (const int nStatus = Write(pData, nBytes); nStatus < 0)
        return nStatus;
    table.sizes.Add(static_cast<std::uint32_t>(nBytes));
    table.durations.Add(nDuration);
    ++table.chunkSamples.Back();
    return 0;
}

// The sizes that are known only now: mdat's, and the brand of a file with
// negative composition offsets.
int CMp4FileWriter::PatchHeader(std::uint64_t nMdatEnd)
{
    const Tables& tables = *m_tables;
    const int fd = m_output->published.Fd();
    std::uint8_t header[kMdatHeaderBytes] = {};
    // The size includes mdat's own 8-byte header. With nMdatStart 32 and 1000 media bytes,
    // nMdatEnd is 1048 and the size 1048 - 32 - 8 = 1008.
    const std::uint64_t nSmallSize = nMdatEnd - tables.nMdatStart - 8;
    int nError = 0;
    if (nSmallSize <= std::numeric_limits<std::uint32_t>::max()) {
        PutBigEndian(header, nSmallSize, 4);
        nError = PwriteAll(fd, header, 4, tables.nMdatStart + 8);
    } else {
        // The large form begins 8 bytes earlier and swallows the free box: size 1, the type, then
        // 64 bits of size counted from nMdatStart. Its 16 bytes end where the small header ended,
        // so the media and the recorded chunk offsets stay put.
        PutBigEndian(header, 1, 4); // the size follows the type
        header[4] = 'm', header[5] = 'd', header[6] = 'a', header[7] = 't';
        PutBigEndian(header + 8, nMdatEnd - tables.nMdatStart, 8);
        nError = PwriteAll(fd, header, sizeof(header), tables.nMdatStart);
    }
    // Whether any composition offset is negative is known only after the last sample, so the brand
    // goes over four bytes of the ftyp already written.
    if (nError == 0 && HasNegativeOffsets(tables.movie.videoTable))
        nError = PwriteAll(fd, reinterpret_cast<const std::uint8_t*>(kNegativeOffsetsBrand), 4,
                           kFtypNegativeOffsetsBrand);
    return nError != 0 ? Fail(AVERROR(nError)) : 0;
}

int CMp4FileWriter::Finish(std::int64_t nSoundStart, std::int64_t nSoundDelay, std::int64_t nSoundSamples,
                           std::string* pSha256)
{
    if (const int nStatus = Check(); nStatus < 0)
        return nStatus;
    Tables& tables = *m_tables;
    if (!tables.bHeaderWritten || nSoundStart < 0 || tables.movie.tick.num <= 0 || tables.movie.tick.den <= 0)
        return Fail(AVERROR(EINVAL));
    if (tables.movie.soundTable.sizes.Empty())
        tables.movie.sound.reset(); // a recording without sound: no sound track
    tables.movie.nSoundStart = nSoundStart;
    tables.movie.nSoundDelay = nSoundDelay;
    tables.movie.nSoundSamples = nSoundSamples;
    // Noted before moov is written, since moov's bytes raise nOffset but don't belong to mdat.
    const std::uint64_t nMdatEnd = tables.nOffset;
    const auto WriteMoovPiece = [this](const std::uint8_t* pData, std::size_t nBytes) { return Write(pData, nBytes); };
    if (const int nStatus = WriteMoov(tables.movie, WriteMoovPiece); nStatus < 0)
        return nStatus;
    if (const int nError = m_output->pWriter->Flush(); nError != 0)
        return Fail(AVERROR(nError));
    // Ends the thread before this one patches the same file.
    m_output->pWriter.reset();
    if (const int nStatus = PatchHeader(nMdatEnd); nStatus < 0)
        return nStatus;
    if (pSha256 != nullptr) {
        CBackgroundSha256 hash; // the next block is read while one is hashed
        // Hashing reads from offset 0 after the patching, so the digest covers the final header.
        const int nError = HashFileFrom(m_output->published.Fd(), 0, hash, m_output->stop);
        *pSha256 = hash.FinishHex();
        // A stop during hashing is reported as Check reports one. pSha256 has been written by now,
        // but counts only when Finish returns 0.
        if (nError != 0)
            return Fail(nError == ECANCELED ? AVERROR_EXIT : AVERROR(nError));
    }
    const int nError = m_output->published.Publish();
    m_strPath = m_output->published.Path();
    m_nBytes = m_output->published.Bytes();
    return nError != 0 ? Fail(AVERROR(nError)) : 0;
}

Mp4VideoTrack Mp4VideoTrackOf(const CVideoParser& parser)
{
    Mp4VideoTrack track;
    track.codec = parser.Codec();
    // Any codec but kHevc takes the AVC path, where the record is built from the parser's
    // parameter sets.
    track.decoderConfig = parser.Codec() == StreamCodec::kHevc ? parser.HevcConfig()
                                                               : BuildAvcDecoderConfig(parser.ParameterSets());
    track.nWidth = parser.ConfigWidth();
    track.nHeight = parser.ConfigHeight();
    return track;
}
