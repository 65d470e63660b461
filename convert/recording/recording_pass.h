#pragma once
#include "convert/conversion_result.h"
#include "convert/recording/recording_scanner.h"
#include "convert/support/background_sha256.h"
#include "convert/video/start_code_gap.h"
#include "convert/video/video_path.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

// One read of a recording, front to back, for every command: the recording
// file (or an input already open), its hash, the scanner, the video path,
// the sound's mark in the video, the bytes read, the stop token and the one
// way a pass ends. Each command is a consumer of the pass: the conversion's
// MP4 writer, info, verify and extract's stream writer.
//
// Video without a start code for longer than kMaxVideoWithoutStartCode is
// damage: it fails the pass at the start code before it ("reading the
// recording", as a malformed audio packet) or, salvaging, is passed over to
// the next start code (the consumer hears of it through OnFault, kind
// kNoStartCode; the access unit that the video path held is left out). The
// consumer's OnVideo still gets every byte. An access unit that grows past
// kMaxAccessUnitBytes (of many NAL units) is damage of the same kind
// (kUnitTooLong, at the video bytes that it reached).
//
// How a pass ends: a stop outranks any failure; of the failures, the first
// one wins; std::bad_alloc fails the stage that was running. A recording
// that another program shrinks, grows or rewrites while it is read fails the
// pass ("the recording changed while it was read", ESTALE) before the
// consumer finishes its work.

struct RecordingPassOptions {
    // Malformed audio packets and video without a start code are passed over
    // (OnFault) instead of ending the scan.
    bool bSalvage = false;
    // The recording is hashed as it is read (RecordingSha256).
    bool bHash = false;
    // The least time between two progress calls; the last one of a pass is
    // the consumer's to ask for (Progress).
    std::chrono::milliseconds progressInterval{100};
    // Failures reported through Fail go to the log as errors.
    bool bLogFailures = false;
};

class CRecordingPass;

// What one command does with the recording. Every call comes on the thread
// that runs the pass; a call that returns false ends the pass, after the
// consumer reported its failure through CRecordingPass::Fail (or when the
// pass was stopped).
class IRecordingConsumer {
public:
    virtual ~IRecordingConsumer() = default;
    // The recording is open and nothing read yet.
    virtual bool OnStart() { return true; }
    // Video bytes, after the video path took them.
    virtual bool OnVideo(const unsigned char* /*pData*/, std::size_t /*nBytes*/) { return true; }
    // An A-law payload; the video path's mark is set.
    virtual bool OnAlaw(const unsigned char* /*pData*/, std::size_t /*nBytes*/) { return true; }
    // As IRecordingSink's.
    virtual bool OnInfoHeader(int /*nFrameRate*/) { return true; }
    virtual bool OnInfoHeaderAt(std::uint64_t /*nOffset*/, const unsigned char* /*pHeader*/, std::size_t /*nBytes*/,
                                bool /*bConsumed*/)
    {
        return true;
    }
    virtual bool OnFault(std::uint64_t /*nOffset*/, ScanEnd /*kind*/) { return true; }
    virtual bool OnCutPacket(std::uint64_t /*nOffset*/, std::size_t /*nBytes*/) { return true; }
    // The recording's bytes read so far, at most once per the interval.
    virtual void OnProgress(std::uint64_t /*nBytesDone*/, std::uint64_t /*nBytesTotal*/) {}
    // What a negative status of the video path means: the pass's failure, or
    // none, and then the video path is given no more bytes.
    virtual std::optional<Failure> VideoFailure(int nStatus);
    // The scan ended at a malformed audio packet (not salvaging): true goes
    // on as if the recording ended there, false fails with the scan's
    // reason (unless the consumer failed the pass with one of its own).
    virtual bool TakesMalformedEnd(const ScanOutcome& /*outcome*/) { return false; }
    // The scan is over and the video path ended (it is not called after a
    // stop or a failed read): what was found, also when the video failed;
    // a failure reported here comes before that of a missing info header.
    virtual void OnScanned(const ScanOutcome& /*outcome*/) {}
    // The whole recording was read and holds an info header.
    virtual bool OnFinish() { return true; }
};

class CRecordingPass : private IRecordingSink {
public:
    // The recording at strPath, opened when the pass runs.
    CRecordingPass(const std::string& strPath, const RecordingPassOptions& options, std::stop_token stop);
    // An input already open; strPath names it in reasons (and gives the
    // video's codec when the stream does not tell).
    CRecordingPass(IRecordingInput& input, const std::string& strPath, const RecordingPassOptions& options,
                   std::stop_token stop);
    CRecordingPass(const CRecordingPass&) = delete;
    CRecordingPass& operator=(const CRecordingPass&) = delete;

    // Reads the recording through the consumer: ok, stopped or failed.
    ConversionResult Run(IRecordingConsumer& consumer);

    // Fails the pass (the first failure wins; none once stopped); false, for
    // the consumer to return.
    bool Fail(Failure failure);
    bool Failed() const { return m_failure.has_value(); }
    bool StopRequested() const { return m_stop.stop_requested(); }
    const std::stop_token& StopToken() const { return m_stop; }
    // The stage that a std::bad_alloc fails from now on.
    void Running(ConversionStage stage) { m_running = stage; }

    CVideoPath& Video() { return m_video; }
    // The video path is given no more bytes (the consumer needs nothing more
    // of it).
    void LeaveVideo() { m_bVideoOff = true; }
    const CVideoPath& Video() const { return m_video; }
    const std::string& Path() const { return m_strPath; }
    std::uint64_t Size() const { return m_input.Size(); }
    std::uint64_t BytesRead() const { return m_nBytesRead; }
    // A progress call now, or, unless bForce, once the interval has passed.
    void Progress(std::uint64_t nBytes, bool bForce);
    // The recording's SHA-256 (64 hex digits) once it is read; empty without
    // bHash.
    std::string RecordingSha256();

private:
    bool OnVideo(const unsigned char* pData, std::size_t nBytes) override { return OnVideoAt(0, pData, nBytes); }
    bool OnVideoAt(std::uint64_t nOffset, const unsigned char* pData, std::size_t nBytes) override;
    bool GiveVideo(std::uint64_t nOffset, const unsigned char* pData, std::size_t nBytes);
    bool PassOverDamage(std::uint64_t nOffset);
    bool PassOverLongUnit(std::uint64_t nOffset);
    bool OnAlaw(const unsigned char* pData, std::size_t nBytes) override;
    bool OnInfoHeader(int nFrameRate) override { return m_pConsumer->OnInfoHeader(nFrameRate); }
    bool OnBytesRead(std::uint64_t nBytes) override;
    bool OnInfoHeaderAt(std::uint64_t nOffset, const unsigned char* pHeader, std::size_t nBytes,
                        bool bConsumed) override
    {
        return m_pConsumer->OnInfoHeaderAt(nOffset, pHeader, nBytes, bConsumed);
    }
    bool OnFault(std::uint64_t nOffset, ScanEnd kind) override { return m_pConsumer->OnFault(nOffset, kind); }
    bool OnCutPacket(std::uint64_t nOffset, std::size_t nBytes) override
    {
        return m_pConsumer->OnCutPacket(nOffset, nBytes);
    }

    void Settle(Failure failure);
    bool Open();
    bool VideoFailed(int nStatus);
    void Scan();
    bool RecordingChanged(const ScanOutcome& outcome) const;
    void EndScan(const ScanOutcome& outcome);

    CRecordingFile m_file;
    IRecordingInput& m_input;
    bool m_bOpenFile;
    std::string m_strPath;
    RecordingPassOptions m_options;
    std::stop_token m_stop;
    std::optional<CHashingInput> m_hashing;
    CVideoPath m_video;
    CStartCodeGap m_gap;
    bool m_bVideoOff = false; // the consumer left the video path, or took its failure as none
    IRecordingConsumer* m_pConsumer = nullptr;
    std::optional<Failure> m_failure;
    bool m_bFinished = false; // the consumer finished its work
    ConversionStage m_running = ConversionStage::kOpenRecording;
    std::uint64_t m_nBytesRead = 0;
    std::chrono::steady_clock::time_point m_lastProgress{};
};
