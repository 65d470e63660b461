// Fuzz target: ScanRecording in small blocks and short reads, held against
// the byte-at-a-time model and the sink's invariants. Byte 0 of the input
// chooses the block size, byte 1 the read cap (low half) and the sink call
// that refuses (the square of the high half; 0: none); the rest is the
// recording.
#include "convert/recording/recording_scanner.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/memory_input.h"
#include "tests/support/recording_scan_model.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// FFmpeg's parsers may read this far past the video bytes; the engine relies
// on the scanner's buffer holding them.
constexpr std::size_t kReadPastEnd = 64;

// Choices 0x00 to 0xEF give blocks of 1 to 240 bytes; 0xF0 to 0xFF use the low half as an index
// into the table. So 0x1F gives 32 bytes and 0xF3 gives 4103. No choice below 0xF0 gives 0,
// because 1 is added.
std::size_t BlockBytes(std::uint8_t nChoice)
{
    static constexpr std::size_t kAroundLongestUnit[16] = {
        4095, 4096, 4097, 4103, 4104, 4105, 4111, 4112, 4113, 4160, 8191, 8208, 8209, 12312, 65536, kScanBlockBytes};
    return nChoice < 0xF0 ? std::size_t{nChoice} + 1 : kAroundLongestUnit[nChoice & 0x0F];
}

// Only the low half of the byte counts, so the index stays within the 16 entries whatever the
// input holds. The high half is left for the refusal: 0x3D means a cap of 4097 (entry 13) and a
// refusal at call 9.
std::size_t ReadCap(std::uint8_t nChoice)
{
    static constexpr std::size_t kCaps[16] = {0, 1, 2, 3, 4, 5, 7, 8, 13, 16, 17, 63, 100, 4097, 4105, 9000};
    return kCaps[nChoice & 0x0F];
}

// Gathers the scanner's output for the comparison with the model and checks each call as it
// arrives. Every callback ends in Answer(), which counts calls of all four kinds together, so a
// refusal can fall on any of them.
class CCheckingSink : public IRecordingSink {
public:
    CCheckingSink(std::size_t nRecordingBytes, unsigned nRefuseAtCall)
        : m_nRecordingBytes(nRecordingBytes), m_nRefuseAtCall(nRefuseAtCall)
    {
    }

    bool OnVideo(const unsigned char* pData, std::size_t nBytes) override
    {
        FuzzCheck(m_bStarted, "video before the first info header");
        Take(m_video, pData, nBytes);
        // Touches the last byte that must still be readable: for 10 video bytes that is index 73.
        // The volatile keeps the compiler from dropping a read whose value is not used.
        [[maybe_unused]] volatile unsigned char nPastEnd = pData[nBytes + kReadPastEnd - 1];
        return Answer();
    }

    bool OnAlaw(const unsigned char* pData, std::size_t nBytes) override
    {
        FuzzCheck(m_bStarted, "A-law before the first info header");
        FuzzCheck(nBytes >= 1 && nBytes <= 4096, "A-law payload of 1 to 4096 bytes");
        Take(m_alaw, pData, nBytes);
        return Answer();
    }

    bool OnInfoHeader(int nFrameRate) override
    {
        FuzzCheck(nFrameRate >= 0 && nFrameRate <= 30, "info header frame rate of 0 to 30");
        m_bStarted = true;
        // A rate of 0 does not count as the first one: headers with 0, 25 and 30 leave 25 here.
        if (m_nFirstFrameRate == 0)
            m_nFirstFrameRate = nFrameRate;
        return Answer();
    }

    bool OnBytesRead(std::uint64_t nBytes) override
    {
        // The scanner reports a running total, not the size of the last read, so an equal or
        // smaller number fails, and so does a first report of 0.
        FuzzCheck(nBytes > m_nBytesRead && nBytes <= m_nRecordingBytes, "bytes read grow within the recording");
        m_nBytesRead = nBytes;
        return Answer();
    }

    const Bytes& Video() const { return m_video; }
    const Bytes& Alaw() const { return m_alaw; }
    bool Started() const { return m_bStarted; }
    bool Refused() const { return m_bRefused; }
    int FirstFrameRate() const { return m_nFirstFrameRate; }
    std::uint64_t BytesRead() const { return m_nBytesRead; }

private:
    void Take(Bytes& to, const unsigned char* pData, std::size_t nBytes)
    {
        to.insert(to.end(), pData, pData + nBytes);
        // The bound is on both streams together, so bytes handed out twice, once as video and once
        // as A-law, count twice against it.
        FuzzCheck(m_video.size() + m_alaw.size() <= m_nRecordingBytes, "output within the recording's size");
    }

    bool Answer()
    {
        // Checked before the flag is set, so the refusing call itself passes and the one after it
        // fails. Counting starts at 1: with m_nRefuseAtCall 4, calls 1 to 3 return true, call 4
        // returns false, and a fifth is an error.
        FuzzCheck(!m_bRefused, "a sink call after a refusal");
        m_bRefused = ++m_nCalls == m_nRefuseAtCall;
        return !m_bRefused;
    }

    std::size_t m_nRecordingBytes;
    unsigned m_nRefuseAtCall;
    unsigned m_nCalls = 0;
    bool m_bRefused = false;
    bool m_bStarted = false;
    int m_nFirstFrameRate = 0;
    std::uint64_t m_nBytesRead = 0;
    Bytes m_video;
    Bytes m_alaw;
};

// The sizes must be compared first, since std::equal reads as many bytes from whole as part has.
// An empty part is a prefix of anything.
bool IsPrefix(const Bytes& part, const Bytes& whole)
{
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// The model runs through the whole recording and knows no refusal, so only prefixes can be
// compared. The data of the refused call is included, because Take() stores it before Answer()
// refuses.
void CheckRefusedScan(const ScanOutcome& outcome, const CCheckingSink& sink, const corvex_test::ScanModelOutcome& model)
{
    FuzzCheck(outcome.end == ScanEnd::kSinkRefused, "a refusal ends the scan as refused");
    FuzzCheck(IsPrefix(sink.Video(), model.video), "video before a refusal is the model's");
    FuzzCheck(IsPrefix(sink.Alaw(), model.alaw), "A-law before a refusal is the model's");
}

void CheckWholeScan(const ScanOutcome& outcome, const CCheckingSink& sink, const corvex_test::ScanModelOutcome& model,
                    std::size_t nRecordingBytes)
{
    FuzzCheck(outcome.end == model.end, "the model's end");
    FuzzCheck(outcome.nErrno == 0, "no errno without a failed read");
    // The offset is compared only when the scan did not reach its normal end.
    FuzzCheck(outcome.end == ScanEnd::kEnd || outcome.nFaultOffset == model.nFaultOffset, "the model's fault offset");
    FuzzCheck(outcome.bStarted == model.bStarted && outcome.bStarted == sink.Started(), "started as the model");
    FuzzCheck(outcome.nFrameRate == model.nFrameRate && outcome.nFrameRate == sink.FirstFrameRate(),
              "the model's frame rate");
    FuzzCheck(sink.Video() == model.video, "the model's video");
    FuzzCheck(sink.Alaw() == model.alaw, "the model's A-law");
    FuzzCheck(outcome.end != ScanEnd::kEnd || sink.BytesRead() == nRecordingBytes, "a whole scan reads everything");
}

} // namespace

// The sink, not the outcome, decides which check applies, so a scan that ignores a refusal is
// still held to kSinkRefused. An input of exactly two bytes is a valid empty recording.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize < 2)
        return 0;
    const std::span<const std::uint8_t> recording(pData + 2, nSize - 2);
    // The square reaches calls 1 to 225 with four bits, densely at the start and sparsely later:
    // 1, 4, 9 and so on.
    const unsigned nRefuseHalf = pData[1] >> 4;
    CMemoryInput input(recording, ReadCap(pData[1]));
    CCheckingSink sink(recording.size(), nRefuseHalf * nRefuseHalf);
    const ScanOutcome outcome = ScanRecording(input, sink, BlockBytes(pData[0]));
    const corvex_test::ScanModelOutcome model = corvex_test::ScanByteAtATime(recording);
    if (sink.Refused())
        CheckRefusedScan(outcome, sink, model);
    else
        CheckWholeScan(outcome, sink, model, recording.size());
    return 0;
}
