#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <sys/types.h>

// The block scanner that separates a device recording into its video bytes
// and its A-law payloads. The recording is an elementary video stream with
// two private units put into it: the info header (00 00 01 FC, frame-rate
// byte at offset 5, 16 bytes in all) and the audio packet (00 00 01 FA 0E,
// one byte, 16-bit little-endian payload length of at most 4096, payload).
// Units are looked for at every 0x00 byte. Nothing is kept before the first
// info header; each info header met while no frame rate is known leaves one
// 0x00 in the video, later ones are video like any other bytes.

// The info header's size, and where its frame-rate byte lies.
constexpr std::size_t kInfoHeaderBytes = 16;
constexpr std::size_t kFrameRateOffset = 5;

enum class ScanEnd {
    kEnd,           // the whole recording was scanned
    kEmptyPacket,   // an audio packet of length 0
    kPacketTooLong, // an audio packet longer than 4096 bytes
    kReadFailed,    // reading failed before the end (errno in nErrno)
    kSinkRefused,   // the sink ended the scan
    // Never the scanner's end, but a fault that a pass over the recording
    // meets in its video: a stretch without a start code longer than
    // kMaxVideoWithoutStartCode.
    kNoStartCode,
    // The same: a video access unit longer than kMaxAccessUnitBytes.
    kUnitTooLong,
};

// An audio packet of length 0 or longer than 4096 bytes.
inline bool IsMalformedPacket(ScanEnd end) { return end == ScanEnd::kEmptyPacket || end == ScanEnd::kPacketTooLong; }

// The recording as a source of bytes. Read returns the number of bytes read,
// 0 at the end, or -1 with errno set. Size is the recording's size when it was
// opened.
class IRecordingInput {
public:
    virtual ~IRecordingInput() = default;
    virtual ssize_t Read(unsigned char* pBuffer, std::size_t nBytes) = 0;
    virtual std::uint64_t Size() const = 0;
    // False once another program shrank, grew or rewrote the recording since
    // it was opened (its size or modification time differ); an input that
    // cannot tell says true.
    virtual bool Unchanged() const { return true; }
};

// Where the scanner puts what it finds. A call that returns false ends the
// scan (a write failed, or the work was stopped).
class IRecordingSink {
public:
    virtual ~IRecordingSink() = default;
    virtual bool OnVideo(const unsigned char* pData, std::size_t nBytes) = 0;
    // The scanner's call for video bytes: with the offset of their first byte
    // in the recording, for a sink that reports where the video is damaged.
    virtual bool OnVideoAt(std::uint64_t /*nOffset*/, const unsigned char* pData, std::size_t nBytes)
    {
        return OnVideo(pData, nBytes);
    }
    virtual bool OnAlaw(const unsigned char* pData, std::size_t nBytes) = 0;
    // Each info header consumed, with its frame-rate byte when it is 1 to 30,
    // else 0.
    virtual bool OnInfoHeader(int /*nFrameRate*/) { return true; }
    // After each block read, with the recording's bytes read so far.
    virtual bool OnBytesRead(std::uint64_t /*nBytes*/) { return true; }
    // Each info header met, at its offset in the recording, with its bytes
    // (16, or fewer when the recording ends); bConsumed is false for one met
    // once the frame rate is known, which stays in the video.
    virtual bool OnInfoHeaderAt(std::uint64_t /*nOffset*/, const unsigned char* /*pHeader*/, std::size_t /*nBytes*/,
                                bool /*bConsumed*/)
    {
        return true;
    }
    // A malformed audio packet passed over in salvage mode, at its offset in
    // the recording.
    virtual bool OnFault(std::uint64_t /*nOffset*/, ScanEnd /*kind*/) { return true; }
    // An audio packet that the end of the recording cuts: its offset and the
    // bytes of it (header included) that the recording holds.
    virtual bool OnCutPacket(std::uint64_t /*nOffset*/, std::size_t /*nBytes*/) { return true; }
};

struct ScanOutcome {
    ScanEnd end = ScanEnd::kEnd;
    int nErrno = 0;
    std::uint64_t nFaultOffset = 0; // of the malformed packet, in the recording
    bool bStarted = false;          // an info header was found
    int nFrameRate = 0;             // of the first info header with 1 to 30, else 0
};

// How many bytes the scanner reads at a time.
constexpr std::size_t kScanBlockBytes = std::size_t{1} << 20;

// Scans the whole recording (up to a malformed packet, a failed read or a
// refusal of the sink). A recording cut inside an audio packet, its 8-byte
// header included, ends there like a complete one: everything before the
// cut is given to the sink. Throws std::bad_alloc when the buffer cannot be
// allocated.
// In salvage mode a malformed audio packet does not end the scan: its
// marker's five bytes are passed over (they reach neither output), the sink
// hears of it (OnFault) and the scan goes on from the next byte.
ScanOutcome ScanRecording(IRecordingInput& input, IRecordingSink& sink, std::size_t nBlockBytes = kScanBlockBytes,
                          bool bSalvage = false);

// A regular file opened for reading; anything else (a folder, a FIFO, a
// device) is refused without blocking.
class CRecordingFile : public IRecordingInput {
public:
    CRecordingFile() = default;
    ~CRecordingFile() override;
    CRecordingFile(const CRecordingFile&) = delete;
    CRecordingFile& operator=(const CRecordingFile&) = delete;

    // 0, or the errno of the failure (EISDIR for a folder, ENODEV for
    // anything else that is not a regular file).
    int Open(const char* szPath);
    ssize_t Read(unsigned char* pBuffer, std::size_t nBytes) override;
    std::uint64_t Size() const override { return m_nSize; }
    // The size and modification time (to the nanosecond) through the open
    // descriptor, against those at Open; false when fstat fails.
    bool Unchanged() const override;
    // For reads at a position of one's own (pread); -1 while not open.
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
    std::uint64_t m_nSize = 0;
    struct timespec m_modified {};
};
