#include "convert/recording_splitter.h"

#include "convert/file_ptr.h"
#include "convert/recording_scanner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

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
    explicit COutputStream(std::FILE* pFile)
        : m_pFile(pFile), m_buffer(std::make_unique_for_overwrite<unsigned char[]>(kOutputBufferBytes))
    {
    }

    // False when a write to the file failed (now or before).
    bool Write(const unsigned char* pData, std::size_t nBytes)
    {
        while (nBytes > 0 && m_bOk) {
            const std::size_t nCopied = std::min(nBytes, kOutputBufferBytes - m_nUsed);
            std::memcpy(m_buffer.get() + m_nUsed, pData, nCopied);
            m_nUsed += nCopied;
            pData += nCopied;
            nBytes -= nCopied;
            if (m_nUsed == kOutputBufferBytes)
                Flush();
        }
        return m_bOk;
    }

    bool Flush()
    {
        if (m_bOk && m_nUsed > 0)
            m_bOk = std::fwrite(m_buffer.get(), 1, m_nUsed, m_pFile) == m_nUsed;
        m_nUsed = 0;
        return m_bOk;
    }

private:
    std::FILE* m_pFile;
    std::unique_ptr<unsigned char[]> m_buffer;
    std::size_t m_nUsed = 0;
    bool m_bOk = true;
};

// The scanner's sink of the splitter: both outputs as files.
class CFileSink : public IRecordingSink {
public:
    CFileSink(std::FILE* pAlaw, std::FILE* pVideo) : m_alaw(pAlaw), m_video(pVideo) {}

    bool OnVideo(const unsigned char* pData, std::size_t nBytes) override { return m_video.Write(pData, nBytes); }
    bool OnAlaw(const unsigned char* pData, std::size_t nBytes) override { return m_alaw.Write(pData, nBytes); }
    bool Flush()
    {
        const bool bAlaw = m_alaw.Flush();
        return m_video.Flush() && bAlaw;
    }

private:
    COutputStream m_alaw;
    COutputStream m_video;
};

int SplitResultOf(const ScanOutcome& outcome)
{
    switch (outcome.end) {
    case ScanEnd::kEnd: return kSplitOk;
    case ScanEnd::kEmptyPacket: return kSplitFailed;
    case ScanEnd::kPacketTooLong: return kSplitPacketTooLong;
    case ScanEnd::kReadFailed: return kSplitReadFailed;
    case ScanEnd::kSinkRefused: return kSplitWriteFailed;
    }
    return kSplitFailed;
}

int Scan(CRecordingFile& recording, std::FILE* pAlaw, std::FILE* pVideo, int* frameRate, std::size_t nBlockBytes)
{
    try {
        CFileSink sink(pAlaw, pVideo);
        const ScanOutcome outcome = ScanRecording(recording, sink, nBlockBytes);
        *frameRate = outcome.nFrameRate;
        // What was written before the end stays in the outputs, whatever the result.
        const bool bFlushed = sink.Flush();
        const int nResult = SplitResultOf(outcome);
        return (!bFlushed && nResult != kSplitReadFailed) ? kSplitWriteFailed : nResult;
    } catch (const std::bad_alloc&) { // the work buffers; no exception leaves the splitter
        return kSplitOutOfMemory;
    }
}

int OpenAndSplit(const char* recordingPath, const char* alawPath, const char* videoPath, int* frameRate,
                 std::size_t nBlockBytes)
{
    *frameRate = 0;
    CRecordingFile recording;
    if (recording.Open(recordingPath) != 0)
        return kSplitOpenFailed;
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

    nResult = Scan(recording, alaw.get(), video.get(), frameRate, nBlockBytes);
    const bool bAlawClosed = CloseOutput(alaw);
    const bool bVideoClosed = CloseOutput(video);
    if (!bAlawClosed || !bVideoClosed)
        return kSplitWriteFailed;
    return nResult;
}

} // namespace

int SplitRecording(const char* recordingPath, const char* alawPath, const char* videoPath, int* frameRate)
{
    return OpenAndSplit(recordingPath, alawPath, videoPath, frameRate, kScanBlockBytes);
}

int SplitRecordingInBlocks(const char* recordingPath, const char* alawPath, const char* videoPath, int* frameRate,
                           std::size_t nBlockBytes)
{
    return OpenAndSplit(recordingPath, alawPath, videoPath, frameRate, nBlockBytes < 1 ? 1 : nBlockBytes);
}
