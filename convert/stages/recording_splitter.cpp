#include "convert/stages/recording_splitter.h"

#include "convert/recording/recording_scanner.h"
#include "convert/stages/empty_output.h"
#include "convert/support/buffered_output.h"
#include "convert/support/file_ptr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

// Closes the file; false when closing reports a failed write.
bool CloseOutput(FilePtr& file)
{
    return std::fclose(file.release()) == 0;
}

// Outputs are written through CBufferedOutput on their descriptors, so that
// the many short video runs between audio packets reach the file in few
// large writes; stdio only opens and closes them.
FilePtr OpenOutput(const char* szPath)
{
    return FilePtr(std::fopen(szPath, "ab"));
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

// The scanner's sink of the splitter: both outputs as files.
class CFileSink : public IRecordingSink {
public:
    CFileSink(std::FILE* pAlaw, std::FILE* pVideo)
        : m_alaw(fileno(pAlaw), CBufferedOutput::Ownership::kLeavesOpen),
          m_video(fileno(pVideo), CBufferedOutput::Ownership::kLeavesOpen)
    {
    }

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
    CBufferedOutput m_alaw;
    CBufferedOutput m_video;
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
    case ScanEnd::kNoStartCode:
    case ScanEnd::kUnitTooLong: break; // not the scanner's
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
