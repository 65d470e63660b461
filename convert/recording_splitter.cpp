#include "convert/recording_splitter.h"

#include "convert/file_ptr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The recording is an elementary video stream with two private units put into
// it: the info header (00 00 01 FC, frame-rate byte at offset 5, 16 bytes in
// all) and the audio packet (00 00 01 FA 0E, one byte, 16-bit little-endian
// payload length, payload). Units are looked for at every 0x00 byte. The scan
// works on large blocks: a vector search finds the next 0x00 0x00 pair, the
// bytes before it are video, and a unit that straddles a block boundary is
// completed by moving the unread tail to the front of the buffer and reading
// on.

namespace {

constexpr unsigned char videoHead[5] = {0x00, 0x00, 0x01, 0xFC, 0x00}; // only the first 4 bytes are compared
constexpr unsigned char audioHead[5] = {0x00, 0x00, 0x01, 0xFA, 0x0E};
constexpr std::size_t kInfoHeaderBytes = 16;
constexpr std::size_t kInfoMatchBytes = 4;
constexpr std::size_t kFrameRateOffset = 5;
constexpr std::size_t kAudioHeaderBytes = 8;
constexpr std::size_t kMaxAudioPayload = 4096;
// A 0x00 byte is examined only with this many following bytes in the buffer
// (when the recording holds them): b0 and four more.
constexpr std::size_t kUnitProbeBytes = 5;
constexpr std::size_t kLongestUnit = kAudioHeaderBytes + kMaxAudioPayload;
constexpr std::size_t kOutputBufferBytes = std::size_t{1} << 20;

// Closes the file; false when closing reports a failed write.
bool CloseOutput(FilePtr& file)
{
    return std::fclose(file.release()) == 0;
}

// Outputs are buffered by COutputStream, so that the many short video runs
// between audio packets reach the file in few large writes.
FilePtr OpenOutput(const char* szPath)
{
    FilePtr file(std::fopen(szPath, "ab"));
    if (file)
        std::setvbuf(file.get(), nullptr, _IONBF, 0);
    return file;
}

long FileSize(std::FILE* pFile)
{
    if (std::fseek(pFile, 0, SEEK_END) != 0)
        return -1;
    return std::ftell(pFile);
}

// An output that holds anything is closed, deleted and opened anew.
int EmptyOutput(FilePtr& file, const char* szPath)
{
    if (FileSize(file.get()) <= 0)
        return kSplitOk;
    file.reset();
    if (std::remove(szPath) != 0)
        return kSplitFailed;
    file = OpenOutput(szPath);
    return file ? kSplitOk : kSplitOpenFailed;
}

// Gathers writes to an output into large ones; the first failed write is
// remembered and every later write reports it.
class COutputStream {
public:
    explicit COutputStream(std::FILE* pFile) : m_pFile(pFile), m_buffer(kOutputBufferBytes) {}

    // False when a write to the file failed (now or before).
    bool Write(const unsigned char* pData, std::size_t nBytes)
    {
        while (nBytes > 0 && m_bOk) {
            const std::size_t nCopied = std::min(nBytes, m_buffer.size() - m_nUsed);
            std::memcpy(m_buffer.data() + m_nUsed, pData, nCopied);
            m_nUsed += nCopied;
            pData += nCopied;
            nBytes -= nCopied;
            if (m_nUsed == m_buffer.size())
                Flush();
        }
        return m_bOk;
    }

    bool Flush()
    {
        if (m_bOk && m_nUsed > 0)
            m_bOk = std::fwrite(m_buffer.data(), 1, m_nUsed, m_pFile) == m_nUsed;
        m_nUsed = 0;
        return m_bOk;
    }

    bool Failed() const { return !m_bOk; }

private:
    std::FILE* m_pFile;
    std::vector<unsigned char> m_buffer;
    std::size_t m_nUsed = 0;
    bool m_bOk = true;
};

bool IsFrameRate(unsigned nByte) { return nByte >= 1 && nByte <= 30; }

// Both units begin with 0x00 0x00, so a 0x00 that another byte follows is a
// video byte like any other; the scan stops only at 0x00 0x00 pairs. Returns
// the first pair that begins in [p, pEnd - 1), or pEnd.
const unsigned char* FindZeroPair(const unsigned char* p, const unsigned char* pEnd)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (pEnd - p >= 17) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const int nMask = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(first, second), zero));
        if (nMask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(nMask));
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
    CRecordingScanner(std::FILE* pRecording, std::FILE* pAlaw, std::FILE* pVideo, int* frameRate,
                      std::size_t nBlockBytes)
        : m_pRecording(pRecording), m_alaw(pAlaw), m_video(pVideo), m_frameRate(frameRate),
          m_nBlockBytes(nBlockBytes), m_buffer(nBlockBytes + kLongestUnit)
    {
    }

    int Run();

private:
    bool HaveBytes(std::size_t nBytes);
    bool FlushVideoRun();
    bool StepToNextZeroPair();
    int ConsumeInfoHeader(std::size_t nAvailable);
    int ConsumeAudioPacket();
    int Finish(int nResult);

    const unsigned char* At() const { return m_buffer.data() + m_nPos; }
    std::size_t Available() const { return m_nEnd - m_nPos; }
    bool WriteFailed() const { return m_alaw.Failed() || m_video.Failed(); }
    int Ended(int nResult) const { return WriteFailed() ? kSplitWriteFailed : m_bReadFailed ? kSplitReadFailed : nResult; }

    std::FILE* m_pRecording;
    COutputStream m_alaw;
    COutputStream m_video;
    int* m_frameRate;
    std::size_t m_nBlockBytes;
    std::vector<unsigned char> m_buffer;
    std::size_t m_nPos = 0;      // next byte to examine
    std::size_t m_nEnd = 0;      // end of the bytes read into the buffer
    std::size_t m_nRunStart = 0; // first byte of the video not yet written (while started)
    bool m_bStarted = false;
    bool m_bEndOfRecording = false;
    bool m_bReadFailed = false;
};

// Writes the video bytes that lie between the last unit and the scan position.
bool CRecordingScanner::FlushVideoRun()
{
    const std::size_t nStart = m_nRunStart;
    m_nRunStart = m_nPos;
    if (!m_bStarted)
        return true;
    return m_video.Write(m_buffer.data() + nStart, m_nPos - nStart);
}

// Makes nBytes from the scan position available in the buffer, or all that
// the recording still holds. False on a read or write failure.
bool CRecordingScanner::HaveBytes(std::size_t nBytes)
{
    if (Available() >= nBytes || m_bEndOfRecording)
        return true;
    if (!FlushVideoRun())
        return false;
    const std::size_t nKept = Available();
    std::memmove(m_buffer.data(), At(), nKept);
    m_nPos = m_nRunStart = 0;
    m_nEnd = nKept;
    while (m_nEnd < nBytes && !m_bEndOfRecording) {
        const std::size_t nWanted = std::min(m_nBlockBytes, m_buffer.size() - m_nEnd);
        const std::size_t nRead = std::fread(m_buffer.data() + m_nEnd, 1, nWanted, m_pRecording);
        m_nEnd += nRead;
        if (nRead < nWanted) {
            m_bEndOfRecording = true;
            m_bReadFailed = std::ferror(m_pRecording) != 0;
        }
    }
    return !m_bReadFailed;
}

// Moves the scan position to the next 0x00 0x00 pair, reading on as needed;
// the bytes passed over are video. False at the end of the recording.
bool CRecordingScanner::StepToNextZeroPair()
{
    for (;;) {
        const unsigned char* pEnd = m_buffer.data() + m_nEnd;
        const unsigned char* pPair = FindZeroPair(At(), pEnd);
        if (pPair != pEnd) {
            m_nPos = pPair - m_buffer.data();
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

// The 0x00 at the scan position starts an info header: one 0x00 goes to the
// video, the rest of the 16 bytes is skipped.
int CRecordingScanner::ConsumeInfoHeader(std::size_t nAvailable)
{
    if (!FlushVideoRun())
        return kSplitWriteFailed;
    m_bStarted = true;
    if (nAvailable > kFrameRateOffset && IsFrameRate(At()[kFrameRateOffset]))
        *m_frameRate = At()[kFrameRateOffset];
    if (!m_video.Write(At(), 1))
        return kSplitWriteFailed;
    m_nPos += std::min(kInfoHeaderBytes, nAvailable);
    m_nRunStart = m_nPos;
    return kSplitOk;
}

// The 0x00 at the scan position starts an audio marker.
int CRecordingScanner::ConsumeAudioPacket()
{
    if (!FlushVideoRun())
        return kSplitWriteFailed;
    if (Available() < kAudioHeaderBytes)
        return kSplitTruncatedPacket;
    const std::size_t nLength = At()[6] | (std::size_t{At()[7]} << 8);
    if (nLength > kMaxAudioPayload)
        return kSplitPacketTooLong;
    if (!HaveBytes(kAudioHeaderBytes + nLength))
        return Ended(kSplitOk);
    const std::size_t nPayload = std::min(nLength, Available() - kAudioHeaderBytes);
    if (nPayload == 0)
        return kSplitFailed;
    if (!m_alaw.Write(At() + kAudioHeaderBytes, nPayload))
        return kSplitWriteFailed;
    m_nPos += kAudioHeaderBytes + nPayload;
    m_nRunStart = m_nPos;
    return kSplitOk;
}

int CRecordingScanner::Run()
{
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
        int nResult = kSplitOk;
        if (*m_frameRate == 0 && std::memcmp(pUnit, videoHead, kInfoMatchBytes) == 0)
            nResult = ConsumeInfoHeader(nAvailable);
        else if (m_bStarted && std::memcmp(pUnit, audioHead, sizeof audioHead) == 0)
            nResult = ConsumeAudioPacket();
        else
            ++m_nPos; // a 0x00 that starts no unit is a video byte
        if (nResult != kSplitOk || m_bReadFailed || WriteFailed())
            return Finish(nResult);
    }
    FlushVideoRun();
    return Finish(kSplitOk);
}

// What was written before the end stays in the outputs, whatever the result.
int CRecordingScanner::Finish(int nResult)
{
    m_alaw.Flush();
    m_video.Flush();
    return Ended(nResult);
}

int OpenAndSplit(const char* recordingPath, const char* alawPath, const char* videoPath, int* frameRate,
                 std::size_t nBlockBytes)
{
    *frameRate = 0;
    FilePtr recording(std::fopen(recordingPath, "rb"));
    if (!recording)
        return kSplitOpenFailed;
    std::setvbuf(recording.get(), nullptr, _IONBF, 0); // the scanner reads whole blocks itself
    FilePtr alaw = OpenOutput(alawPath);
    if (!alaw)
        return kSplitOpenFailed;
    FilePtr video = OpenOutput(videoPath);
    if (!video)
        return kSplitOpenFailed;
    int nResult = EmptyOutput(alaw, alawPath);
    if (nResult == kSplitOk)
        nResult = EmptyOutput(video, videoPath);
    if (nResult != kSplitOk)
        return nResult;

    try {
        nResult = CRecordingScanner(recording.get(), alaw.get(), video.get(), frameRate, nBlockBytes).Run();
    } catch (const std::bad_alloc&) { // the work buffers; no exception leaves the splitter
        return kSplitOutOfMemory;
    }
    const bool bAlawClosed = CloseOutput(alaw);
    const bool bVideoClosed = CloseOutput(video);
    if (!bAlawClosed || !bVideoClosed)
        return kSplitWriteFailed;
    return nResult;
}

} // namespace

int SplitRecording(const char* recordingPath, const char* alawPath, const char* videoPath, int* frameRate)
{
    return OpenAndSplit(recordingPath, alawPath, videoPath, frameRate, kSplitBlockBytes);
}

int SplitRecordingInBlocks(const char* recordingPath, const char* alawPath, const char* videoPath, int* frameRate,
                           std::size_t nBlockBytes)
{
    return OpenAndSplit(recordingPath, alawPath, videoPath, frameRate, nBlockBytes < 1 ? 1 : nBlockBytes);
}
