#include "convert/stages/recording_splitter.h"

#include "convert/recording/recording_scanner.h"
#include "convert/stages/output_file.h"
#include "convert/support/file_ptr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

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

// An output that holds anything is closed, deleted and opened anew; a
// SplitResult.
int EmptySplitOutput(FilePtr& file, const char* szPath)
{
    switch (EmptyOutput(file, szPath, OpenOutput)) {
    case EmptyOutputResult::kEmpty: return kSplitOk;
    case EmptyOutputResult::kDeleteFailed: return kSplitFailed;
    case EmptyOutputResult::kOpenFailed: return kSplitOpenFailed;
    }
    return kSplitFailed;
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
    bool OnFault(std::uint64_t nOffset, ScanEnd kind) override
    {
        m_faults.push_back(MalformedPacketFault(nOffset, kind));
        return true;
    }
    std::vector<ConversionFault> TakeFaults() { return std::move(m_faults); }
    bool Flush()
    {
        const bool bAlaw = m_alaw.Flush();
        return m_video.Flush() && bAlaw;
    }

private:
    COutputStream m_alaw;
    COutputStream m_video;
    std::vector<ConversionFault> m_faults;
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

SplitReport Scan(CRecordingFile& recording, std::FILE* pAlaw, std::FILE* pVideo, const SplitOptions& options)
{
    SplitReport report;
    try {
        CFileSink sink(pAlaw, pVideo);
        const ScanOutcome outcome = ScanRecording(recording, sink, options.nBlockBytes, options.bSalvage);
        report.nFrameRate = outcome.nFrameRate;
        report.faults = sink.TakeFaults();
        // What was written before the end stays in the outputs, whatever the result.
        const bool bFlushed = sink.Flush();
        report.nResult = SplitResultOf(outcome);
        if (!bFlushed && report.nResult != kSplitReadFailed)
            report.nResult = kSplitWriteFailed;
        else if (IsMalformedPacket(outcome.end))
            report.malformed = MalformedPacketFault(outcome.nFaultOffset, outcome.end);
    } catch (const std::bad_alloc&) { // the work buffers; no exception leaves the splitter
        report.nResult = kSplitOutOfMemory;
    }
    return report;
}

// Opens both outputs and empties them; a SplitResult.
int OpenOutputs(const char* alawPath, const char* videoPath, FilePtr& alaw, FilePtr& video)
{
    alaw = OpenOutput(alawPath);
    if (!alaw)
        return kSplitOpenFailed;
    video = OpenOutput(videoPath);
    if (!video)
        return kSplitOpenFailed;
    const int nResult = EmptySplitOutput(alaw, alawPath);
    return nResult == kSplitOk ? EmptySplitOutput(video, videoPath) : nResult;
}

SplitReport OpenAndSplit(const char* recordingPath, const char* alawPath, const char* videoPath,
                         const SplitOptions& options)
{
    SplitReport report;
    CRecordingFile recording;
    if (const int nError = recording.Open(recordingPath); nError != 0) {
        report.nResult = kSplitOpenFailed;
        report.nOpenErrno = nError;
        return report;
    }
    FilePtr alaw;
    FilePtr video;
    report.nResult = OpenOutputs(alawPath, videoPath, alaw, video);
    if (report.nResult != kSplitOk)
        return report;

    report = Scan(recording, alaw.get(), video.get(), options);
    const bool bAlawClosed = CloseOutput(alaw);
    const bool bVideoClosed = CloseOutput(video);
    if (!bAlawClosed || !bVideoClosed) {
        report.nResult = kSplitWriteFailed;
        report.malformed.reset();
    }
    return report;
}

} // namespace

int SplitRecording(const char* recordingPath, const char* alawPath, const char* videoPath, int* frameRate)
{
    return SplitRecordingInBlocks(recordingPath, alawPath, videoPath, frameRate, kSplitBlockBytes);
}

int SplitRecordingInBlocks(const char* recordingPath, const char* alawPath, const char* videoPath, int* frameRate,
                           std::size_t nBlockBytes)
{
    const SplitReport report = SplitRecordingWith(recordingPath, alawPath, videoPath, {.nBlockBytes = nBlockBytes});
    *frameRate = report.nFrameRate;
    return report.nResult;
}

SplitReport SplitRecordingWith(const char* recordingPath, const char* alawPath, const char* videoPath,
                               const SplitOptions& options)
{
    return OpenAndSplit(recordingPath, alawPath, videoPath, options); // the scanner takes at least 1 byte a block
}
