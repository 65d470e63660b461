#include "convert/recording/recording_scanner.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The scan works on large blocks: a vector search finds the next 0x00 0x00
// pair, the bytes before it are video, and a unit that straddles a block
// boundary is completed by moving the unread tail in front of the block and
// reading on.

namespace {

constexpr unsigned char kInfoHeaderMarker[5] = {0x00, 0x00, 0x01, 0xFC, 0x00}; // only the first 4 bytes are compared
constexpr unsigned char audioHead[5] = {0x00, 0x00, 0x01, 0xFA, 0x0E};
constexpr std::size_t kInfoMatchBytes = 4;
constexpr std::size_t kAudioHeaderBytes = 8;
constexpr std::size_t kMaxAudioPayload = 4096;
// A 0x00 byte is examined only with this many following bytes in the buffer
// (when the recording holds them): b0 and four more.
constexpr std::size_t kUnitProbeBytes = 5;
constexpr std::size_t kLongestUnit = kAudioHeaderBytes + kMaxAudioPayload;
// Blocks are read to a 64-byte boundary (the kernel copies into an aligned
// buffer several times faster); the unread tail of the last block, never
// longer than a unit, goes in front of it.
constexpr std::size_t kAlignment = 64;
constexpr std::size_t kHeadRoom = (kLongestUnit + kAlignment - 1) / kAlignment * kAlignment;
// FFmpeg's parsers may read this far past the video bytes they are given.
constexpr std::size_t kReadPastEnd = 64;

struct AlignedFree {
    void operator()(unsigned char* p) const { ::operator delete[](p, std::align_val_t{kAlignment}); }
};
using AlignedBuffer = std::unique_ptr<unsigned char[], AlignedFree>;

AlignedBuffer AllocateAligned(std::size_t nBytes)
{
    return AlignedBuffer(static_cast<unsigned char*>(::operator new[](nBytes, std::align_val_t{kAlignment})));
}

bool IsFrameRate(unsigned nByte) { return nByte >= 1 && nByte <= 30; }

// Both units begin with 0x00 0x00, so a 0x00 that another byte follows is a
// video byte like any other; the scan stops only at 0x00 0x00 pairs. Returns
// the first pair that begins in [p, pEnd - 1), or pEnd.
const unsigned char* FindZeroPair(const unsigned char* p, const unsigned char* pEnd)
{
#if defined(__SSE2__)
    // 32 places a round: one test and branch for two vectors.
    const auto pairMask = [](const unsigned char* pAt) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pAt));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pAt + 1));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(first, second), _mm_setzero_si128())));
    };
    while (pEnd - p >= 33) {
        const unsigned nMask = pairMask(p) | (pairMask(p + 16) << 16);
        if (nMask != 0)
            return p + __builtin_ctz(nMask);
        p += 32;
    }
    if (pEnd - p >= 17) {
        if (const unsigned nMask = pairMask(p); nMask != 0)
            return p + __builtin_ctz(nMask);
        p += 16;
    }
#endif
    for (; pEnd - p >= 2; ++p) {
        if (p[0] == 0x00 && p[1] == 0x00)
            return p;
    }
    return pEnd;
}

class CRecordingScanner {
public:
    CRecordingScanner(IRecordingInput& input, IRecordingSink& sink, std::size_t nBlockBytes, bool bSalvage)
        : m_input(input), m_sink(sink), m_nBlockBytes(nBlockBytes), m_bSalvage(bSalvage),
          m_nCapacity(kHeadRoom + std::max(nBlockBytes, kLongestUnit)),
          m_buffer(AllocateAligned(m_nCapacity + kReadPastEnd))
    {
    }

    ScanOutcome Run();

private:
    bool HaveBytes(std::size_t nBytes);
    bool ReadOnce();
    bool FlushVideoRun();
    bool StepToNextZeroPair();
    ScanEnd ConsumeInfoHeader(std::size_t nAvailable);
    ScanEnd ConsumeAudioPacket();
    ScanOutcome Finish(ScanEnd end);
    ScanEnd Fault(ScanEnd end);
    std::uint64_t Offset() const { return static_cast<std::uint64_t>(m_nBase + static_cast<std::int64_t>(m_nPos)); }
    void PassInfoHeader(std::size_t nAvailable);
    void PassZeroByte();

    const unsigned char* At() const { return m_buffer.get() + m_nPos; }
    std::size_t Available() const { return m_nEnd - m_nPos; }
    bool Broken() const { return m_bRefused || m_nReadErrno != 0; }

    IRecordingInput& m_input;
    IRecordingSink& m_sink;
    std::size_t m_nBlockBytes;
    bool m_bSalvage;
    std::size_t m_nCapacity;
    AlignedBuffer m_buffer;
    std::int64_t m_nBase = 0;    // offset in the recording of buffer index 0
    std::uint64_t m_nRead = 0;   // bytes read from the recording
    std::size_t m_nPos = 0;      // next byte to examine
    std::size_t m_nEnd = 0;      // end of the bytes read into the buffer
    std::size_t m_nRunStart = 0; // first byte of the video not yet given to the sink (while started)
    ScanOutcome m_outcome;
    bool m_bEndOfRecording = false;
    bool m_bRefused = false;
    int m_nReadErrno = 0;
};

// Gives the sink the video bytes between the last unit and the scan position.
bool CRecordingScanner::FlushVideoRun()
{
    const std::size_t nStart = m_nRunStart;
    m_nRunStart = m_nPos;
    if (!m_outcome.bStarted || m_nPos == nStart)
        return true;
    const auto nOffset = static_cast<std::uint64_t>(m_nBase + static_cast<std::int64_t>(nStart));
    m_bRefused = m_bRefused || !m_sink.OnVideoAt(nOffset, m_buffer.get() + nStart, m_nPos - nStart);
    return !m_bRefused;
}

bool CRecordingScanner::ReadOnce()
{
    const std::size_t nWanted = std::min(m_nBlockBytes, m_nCapacity - m_nEnd);
    ssize_t nRead = 0;
    do {
        nRead = m_input.Read(m_buffer.get() + m_nEnd, nWanted);
    } while (nRead < 0 && errno == EINTR);
    if (nRead < 0) {
        m_nReadErrno = errno != 0 ? errno : EIO;
        m_bEndOfRecording = true;
        return false;
    }
    if (nRead == 0) {
        m_bEndOfRecording = true;
        return true;
    }
    m_nEnd += static_cast<std::size_t>(nRead);
    m_nRead += static_cast<std::size_t>(nRead);
    m_bRefused = !m_sink.OnBytesRead(m_nRead);
    return !m_bRefused;
}

// Makes nBytes from the scan position available in the buffer, or all that
// the recording still holds. False on a failed read or a refusal of the sink.
bool CRecordingScanner::HaveBytes(std::size_t nBytes)
{
    if (Available() >= nBytes || m_bEndOfRecording)
        return !Broken();
    if (!FlushVideoRun())
        return false;
    const std::size_t nKept = Available();
    const std::size_t nNewPos = kHeadRoom - nKept;
    std::memmove(m_buffer.get() + nNewPos, At(), nKept);
    m_nBase += static_cast<std::int64_t>(m_nPos) - static_cast<std::int64_t>(nNewPos);
    m_nPos = m_nRunStart = nNewPos;
    m_nEnd = kHeadRoom;
    while (Available() < nBytes && !m_bEndOfRecording) {
        if (!ReadOnce())
            return false;
    }
    return true;
}

// Moves the scan position to the next 0x00 0x00 pair, reading on as needed;
// the bytes passed over are video. False at the end of the recording.
bool CRecordingScanner::StepToNextZeroPair()
{
    for (;;) {
        const unsigned char* pEnd = m_buffer.get() + m_nEnd;
        const unsigned char* pPair = FindZeroPair(At(), pEnd);
        if (pPair != pEnd) {
            m_nPos = pPair - m_buffer.get();
            return true;
        }
        // A 0x00 in the last byte may pair with the first byte of the next block.
        m_nPos = (Available() > 0 && pEnd[-1] == 0x00) ? m_nEnd - 1 : m_nEnd;
        const std::size_t nKept = Available();
        if (!HaveBytes(nKept + 1))
            return false;
        if (Available() == nKept) {
            m_nPos = m_nEnd;
            return false;
        }
    }
}

ScanEnd CRecordingScanner::Fault(ScanEnd end)
{
    m_outcome.nFaultOffset = Offset();
    return end;
}

// The 0x00 at the scan position starts an info header: one 0x00 goes to the
// video, the rest of the 16 bytes is skipped.
ScanEnd CRecordingScanner::ConsumeInfoHeader(std::size_t nAvailable)
{
    if (!FlushVideoRun())
        return ScanEnd::kSinkRefused;
    m_outcome.bStarted = true;
    const int nRate = nAvailable > kFrameRateOffset && IsFrameRate(At()[kFrameRateOffset]) ? At()[kFrameRateOffset] : 0;
    if (nRate != 0)
        m_outcome.nFrameRate = nRate;
    if (!m_sink.OnInfoHeaderAt(Offset(), At(), std::min(kInfoHeaderBytes, nAvailable), true)
        || !m_sink.OnInfoHeader(nRate) || !m_sink.OnVideoAt(Offset(), At(), 1))
        return ScanEnd::kSinkRefused;
    m_nPos += std::min(kInfoHeaderBytes, nAvailable);
    m_nRunStart = m_nPos;
    return ScanEnd::kEnd;
}

// The 0x00 at the scan position starts an audio marker. A packet that the end
// of the recording cuts, in its header or its payload, gives what is there.
ScanEnd CRecordingScanner::ConsumeAudioPacket()
{
    if (!FlushVideoRun())
        return ScanEnd::kSinkRefused;
    if (Available() < kAudioHeaderBytes) {
        if (!m_sink.OnCutPacket(Offset(), Available()))
            return ScanEnd::kSinkRefused;
        m_nPos = m_nRunStart = m_nEnd;
        return ScanEnd::kEnd;
    }
    const std::size_t nLength = At()[6] | (std::size_t{At()[7]} << 8);
    if (nLength > kMaxAudioPayload)
        return Fault(ScanEnd::kPacketTooLong);
    if (nLength == 0)
        return Fault(ScanEnd::kEmptyPacket);
    if (!HaveBytes(kAudioHeaderBytes + nLength))
        return ScanEnd::kEnd; // Finish names the failure
    const std::size_t nPayload = std::min(nLength, Available() - kAudioHeaderBytes);
    if (nPayload < nLength && !m_sink.OnCutPacket(Offset(), kAudioHeaderBytes + nPayload))
        return ScanEnd::kSinkRefused;
    if (nPayload > 0 && !m_sink.OnAlaw(At() + kAudioHeaderBytes, nPayload))
        return ScanEnd::kSinkRefused;
    m_nPos += kAudioHeaderBytes + nPayload;
    m_nRunStart = m_nPos;
    return ScanEnd::kEnd;
}

// An info header met once the frame rate is known is video like any other
// bytes; the sink only hears of it.
void CRecordingScanner::PassInfoHeader(std::size_t nAvailable)
{
    m_bRefused = !m_sink.OnInfoHeaderAt(Offset(), At(), std::min(kInfoHeaderBytes, nAvailable), false);
    ++m_nPos;
}

// A 0x00 that starts no unit is a video byte. In a run of zeros (what a power
// cut leaves) a unit can only start with its last two: the run is passed over
// up to them at once.
void CRecordingScanner::PassZeroByte()
{
    const unsigned char* p = At();
    const unsigned char* pEnd = m_buffer.get() + m_nEnd;
    const unsigned char* pNonZero = std::find_if(p, pEnd, [](unsigned char c) { return c != 0x00; });
    m_nPos += pNonZero - p >= 3 ? static_cast<std::size_t>(pNonZero - p) - 2 : 1;
}

ScanOutcome CRecordingScanner::Run()
{
    m_nPos = m_nEnd = m_nRunStart = kHeadRoom;
    m_nBase = -static_cast<std::int64_t>(kHeadRoom);
    while (StepToNextZeroPair()) {
        // The longest unit that needs no payload is the info header.
        if (!HaveBytes(kInfoHeaderBytes))
            break;
        const std::size_t nAvailable = Available();
        if (nAvailable < kUnitProbeBytes) { // fewer than four bytes follow b0: all of them are video
            m_nPos = m_nEnd;
            continue;
        }
        const unsigned char* pUnit = At();
        ScanEnd end = ScanEnd::kEnd;
        if (m_outcome.nFrameRate == 0 && std::memcmp(pUnit, kInfoHeaderMarker, kInfoMatchBytes) == 0)
            end = ConsumeInfoHeader(nAvailable);
        else if (m_outcome.bStarted && std::memcmp(pUnit, audioHead, sizeof audioHead) == 0)
            end = ConsumeAudioPacket();
        else if (std::memcmp(pUnit, kInfoHeaderMarker, kInfoMatchBytes) == 0)
            PassInfoHeader(nAvailable);
        else
            PassZeroByte();
        if (m_bSalvage && IsMalformedPacket(end) && !Broken()) {
            if (!m_sink.OnFault(m_outcome.nFaultOffset, end))
                return Finish(ScanEnd::kSinkRefused);
            m_nPos += sizeof audioHead;
            m_nRunStart = m_nPos;
            continue;
        }
        if (end != ScanEnd::kEnd || Broken())
            return Finish(end);
    }
    if (!Broken())
        FlushVideoRun();
    return Finish(ScanEnd::kEnd);
}

// A failed read or a refusal outranks a malformed packet met later.
ScanOutcome CRecordingScanner::Finish(ScanEnd end)
{
    if (m_bRefused)
        end = ScanEnd::kSinkRefused;
    else if (m_nReadErrno != 0) {
        end = ScanEnd::kReadFailed;
        m_outcome.nErrno = m_nReadErrno;
    }
    m_outcome.end = end;
    return m_outcome;
}

} // namespace

ScanOutcome ScanRecording(IRecordingInput& input, IRecordingSink& sink, std::size_t nBlockBytes, bool bSalvage)
{
    return CRecordingScanner(input, sink, std::max<std::size_t>(nBlockBytes, 1), bSalvage).Run();
}

CRecordingFile::~CRecordingFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int CRecordingFile::Open(const char* szPath)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::open(szPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int nError = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        ::close(fd);
        return nError;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_fd = fd;
    m_nSize = static_cast<std::uint64_t>(st.st_size);
    m_modified = st.st_mtim;
    return 0;
}

bool CRecordingFile::Unchanged() const
{
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return false;
    return static_cast<std::uint64_t>(st.st_size) == m_nSize && st.st_mtim.tv_sec == m_modified.tv_sec
        && st.st_mtim.tv_nsec == m_modified.tv_nsec;
}

ssize_t CRecordingFile::Read(unsigned char* pBuffer, std::size_t nBytes) { return ::read(m_fd, pBuffer, nBytes); }
