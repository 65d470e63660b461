#include "convert/recording/recording_pass.h"

#include "convert/support/failure_reasons.h"
#include "convert/support/log.h"

extern "C" {
#include <libavutil/error.h>
}

#include <functional>
#include <cerrno>
#include <new>
#include <system_error>
#include <utility>

std::optional<Failure> IRecordingConsumer::VideoFailure(int nStatus)
{
    return FfmpegFailure(ConversionStage::kParseVideo, nStatus, "the video stream cannot be parsed");
}

CRecordingPass::CRecordingPass(const std::string& strPath, const RecordingPassOptions& options, std::stop_token stop)
    : m_input(m_file), m_bOpenFile(true), m_strPath(strPath), m_options(options), m_stop(std::move(stop)),
      m_video(strPath)
{
}

CRecordingPass::CRecordingPass(IRecordingInput& input, const std::string& strPath, const RecordingPassOptions& options,
                               std::stop_token stop)
    : m_input(input), m_bOpenFile(false), m_strPath(strPath), m_options(options), m_stop(std::move(stop)),
      m_video(strPath)
{
}

void CRecordingPass::Settle(Failure failure)
{
    if (!m_failure && !m_stop.stop_requested())
        m_failure = std::move(failure);
}

bool CRecordingPass::Fail(Failure failure)
{
    if (m_failure || m_stop.stop_requested())
        return false;
    if (m_options.bLogFailures)
        CorvexLog(LogLevel::kError, "%s failed: %s\n", StageDescription(failure.stage), failure.strReason.c_str());
    m_failure = std::move(failure);
    return false;
}

// Only regular files are read: a FIFO, a device or a folder fails at once.
// The hash's thread starts here, inside the run, so that a thread the system
// cannot give fails the run like any other lack of resources.
bool CRecordingPass::Open()
{
    if (m_options.bHash)
        m_hashing.emplace(m_input);
    if (!m_bOpenFile)
        return true;
    const int nError = m_file.Open(m_strPath.c_str());
    if (nError == 0)
        return true;
    return Fail(OpenFailure(ConversionStage::kOpenRecording, nError, m_strPath));
}

bool CRecordingPass::VideoFailed(int nStatus)
{
    std::optional<Failure> failure = m_pConsumer->VideoFailure(nStatus);
    if (failure)
        return Fail(std::move(*failure));
    m_bVideoOff = true;
    return true;
}

bool CRecordingPass::GiveVideo(std::uint64_t nOffset, const unsigned char* pData, std::size_t nBytes)
{
    if (m_bVideoOff || nBytes == 0)
        return true;
    const int nStatus = m_video.Add(pData, nBytes);
    if (nStatus == CVideoParser::kAccessUnitTooLong)
        return PassOverLongUnit(nOffset);
    return nStatus >= 0 || VideoFailed(nStatus);
}

// The parser let go of the access unit already.
bool CRecordingPass::PassOverLongUnit(std::uint64_t nOffset)
{
    if (!m_options.bSalvage)
        return Fail(LongUnitFailure(nOffset));
    return m_pConsumer->OnFault(nOffset, ScanEnd::kUnitTooLong);
}

bool CRecordingPass::PassOverDamage(std::uint64_t nOffset)
{
    if (!m_options.bSalvage)
        return Fail(NoStartCodeFailure(nOffset));
    if (!m_bVideoOff) {
        if (const int nStatus = m_video.PassOverDamage(); nStatus < 0 && !VideoFailed(nStatus))
            return false;
    }
    return m_pConsumer->OnFault(nOffset, ScanEnd::kNoStartCode);
}

bool CRecordingPass::OnVideoAt(std::uint64_t nOffset, const unsigned char* pData, std::size_t nBytes)
{
    const auto give = [&](const unsigned char* p, std::size_t n) { // p: in the piece, or a start code's zeros
        const std::less<const unsigned char*> before;
        const bool bInPiece = !before(p, pData) && !before(pData + nBytes, p);
        return GiveVideo(nOffset + (bInPiece ? static_cast<std::uint64_t>(p - pData) : 0), p, n);
    };
    const auto damaged = [this](std::uint64_t nStretch) { return PassOverDamage(nStretch); };
    return m_gap.Cut(nOffset, pData, nBytes, give, damaged) && m_pConsumer->OnVideo(pData, nBytes);
}

bool CRecordingPass::OnAlaw(const unsigned char* pData, std::size_t nBytes)
{
    m_video.MarkHere();
    return m_pConsumer->OnAlaw(pData, nBytes);
}

void CRecordingPass::Progress(std::uint64_t nBytes, bool bForce)
{
    const auto now = std::chrono::steady_clock::now();
    if (!bForce && now - m_lastProgress < m_options.progressInterval)
        return;
    m_lastProgress = now;
    m_pConsumer->OnProgress(nBytes, m_input.Size());
}

bool CRecordingPass::OnBytesRead(std::uint64_t nBytes)
{
    m_nBytesRead = nBytes;
    if (m_stop.stop_requested())
        return false;
    if (nBytes > m_input.Size()) // it grows: it is still being written, or rewritten
        return Fail(RecordingChangedFailure());
    if (nBytes < m_input.Size())
        Progress(nBytes, false);
    return true;
}

std::string CRecordingPass::RecordingSha256() { return m_hashing ? m_hashing->FinishHex() : std::string(); }

void CRecordingPass::Scan()
{
    m_running = ConversionStage::kReadRecording;
    IRecordingInput& input = m_hashing ? static_cast<IRecordingInput&>(*m_hashing) : m_input;
    EndScan(ScanRecording(input, *this, kScanBlockBytes, m_options.bSalvage));
}

// A scan to the end must have read as many bytes as the recording had when
// it was opened, and the recording must still have its size and modification
// time of then: else another program cut, grew or rewrote it meanwhile.
bool CRecordingPass::RecordingChanged(const ScanOutcome& outcome) const
{
    if (m_nBytesRead > m_input.Size() || (outcome.end == ScanEnd::kEnd && m_nBytesRead != m_input.Size()))
        return true;
    return !m_input.Unchanged();
}

// What the scan's end means: a failed read, a recording changed meanwhile, a
// malformed packet and a missing info header fail the pass (unless a failure
// came first); else the video path ends and the consumer finishes its work.
void CRecordingPass::EndScan(const ScanOutcome& outcome)
{
    if (m_stop.stop_requested())
        return;
    if (outcome.end == ScanEnd::kReadFailed)
        return Settle(ScanFailure(outcome, m_input.Size(), m_strPath));
    if (RecordingChanged(outcome)) { // also when it grew and OnBytesRead failed the pass
        Fail(RecordingChangedFailure());
        return;
    }
    if (outcome.end == ScanEnd::kSinkRefused && !Failed())
        Settle({m_running, ErrorDomain::kNone, 0, "the work ended early"});
    if (IsMalformedPacket(outcome.end) && !Failed() && !m_pConsumer->TakesMalformedEnd(outcome))
        Settle(ScanFailure(outcome, m_input.Size(), m_strPath));
    if (!Failed() && !m_bVideoOff) {
        if (const int nStatus = m_video.End(); nStatus < 0)
            VideoFailed(nStatus);
    }
    m_pConsumer->OnScanned(outcome);
    if (Failed() || m_stop.stop_requested())
        return;
    if (!outcome.bStarted)
        return Settle(ScanFailure(outcome, m_input.Size(), m_strPath));
    m_bFinished = m_pConsumer->OnFinish() && !Failed();
}

ConversionResult CRecordingPass::Run(IRecordingConsumer& consumer)
{
    m_pConsumer = &consumer;
    try {
        if (Open() && consumer.OnStart())
            Scan();
    } catch (const std::bad_alloc&) {
        Settle(ErrnoFailure(m_running, ENOMEM, "out of memory"));
    } catch (const std::system_error& error) { // a thread that could not be started
        Settle(ThreadFailure(m_running, error.code().value()));
    }
    if (m_bFinished)
        return SucceededResult();
    if (m_stop.stop_requested())
        return StoppedResult();
    if (!m_failure)
        Settle({m_running, ErrorDomain::kNone, 0, "the work ended early"});
    return FailedResult(*m_failure);
}
