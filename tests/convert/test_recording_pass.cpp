// How one pass over a recording ends, whatever the command: a stop outranks
// a failure, the first failure wins, out of memory fails the stage that was
// running, a failed read keeps its cause; shown with recordings in memory.
#include "convert/recording/recording_pass.h"

#include "tests/support/memory_input.h"
#include "tools/recording_builder.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>
#include <functional>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

namespace {

const char* const kPath = "/rec/cam1.h264";

// Video of access unit delimiters: start codes for the audio packets to sit
// in front of.
std::vector<std::uint8_t> SomeVideo()
{
    std::vector<std::uint8_t> video;
    for (int i = 0; i < 64; ++i)
        video.insert(video.end(), {0x00, 0x00, 0x00, 0x01, 0x09, 0xF0, 0x11, 0x22});
    return video;
}

std::vector<std::uint8_t> SomeRecording()
{
    return BuildRecording(SomeVideo(), std::vector<std::uint8_t>(4000, 0xD5), {.nAudioPacketSize = 500});
}

// A consumer that does what the test says at its first A-law payload.
class CScriptedConsumer : public IRecordingConsumer {
public:
    bool OnAlaw(const unsigned char*, std::size_t) override
    {
        ++nPayloads;
        return nPayloads == 1 && onFirstAlaw ? onFirstAlaw() : true;
    }
    void OnScanned(const ScanOutcome&) override { bScanned = true; }
    bool OnFinish() override { return onFinish ? onFinish() : true; }

    std::function<bool()> onFirstAlaw;
    std::function<bool()> onFinish;
    int nPayloads = 0;
    bool bScanned = false;
};

Failure SomeFailure(const char* szReason)
{
    return ErrnoFailure(ConversionStage::kEncodeAudio, EIO, szReason);
}

class RecordingPassTest : public ::testing::Test {
protected:
    ConversionResult Run(CScriptedConsumer& consumer, std::vector<std::uint8_t> bytes = SomeRecording())
    {
        m_bytes = std::move(bytes);
        CMemoryInput input(m_bytes);
        CRecordingPass pass(input, kPath, {}, m_stop.get_token());
        m_pPass = &pass;
        ConversionResult result = pass.Run(consumer);
        m_pPass = nullptr;
        return result;
    }

    std::vector<std::uint8_t> m_bytes;
    std::stop_source m_stop;
    CRecordingPass* m_pPass = nullptr;
};

TEST_F(RecordingPassTest, AWholeRecordingIsOk)
{
    CScriptedConsumer consumer;
    const ConversionResult result = Run(consumer);
    EXPECT_TRUE(result.Ok()) << result.failure.strReason;
    EXPECT_GT(consumer.nPayloads, 1);
    EXPECT_TRUE(consumer.bScanned);
}

TEST_F(RecordingPassTest, TheFirstFailureWins)
{
    CScriptedConsumer consumer;
    consumer.onFirstAlaw = [&] {
        m_pPass->Fail(SomeFailure("the first"));
        return m_pPass->Fail(SomeFailure("the second"));
    };
    const ConversionResult result = Run(consumer);
    EXPECT_EQ(result.status, ConversionStatus::kFailed);
    EXPECT_EQ(result.failure.strReason, "the first");
    EXPECT_EQ(result.failure.stage, ConversionStage::kEncodeAudio);
    EXPECT_EQ(consumer.nPayloads, 1) << "the failure ends the scan";
}

// Whether the stop comes before the failure or after it, the pass was
// stopped; and a pass whose work is complete stays ok.
TEST_F(RecordingPassTest, AStopOutranksAFailure)
{
    struct Case {
        const char* szWhat;
        bool bStopFirst;
    };
    for (const Case& c : {Case{"stop, then a failure", true}, Case{"a failure, then a stop", false}}) {
        SCOPED_TRACE(c.szWhat);
        m_stop = {};
        CScriptedConsumer consumer;
        consumer.onFirstAlaw = [&] {
            if (c.bStopFirst)
                m_stop.request_stop();
            m_pPass->Fail(SomeFailure("a failure"));
            m_stop.request_stop();
            return false;
        };
        const ConversionResult result = Run(consumer);
        EXPECT_TRUE(result.Stopped());
        EXPECT_EQ(result.failure.strReason, "stopped");
        EXPECT_FALSE(consumer.bScanned);
    }
    m_stop = {};
    CScriptedConsumer finished;
    finished.onFinish = [&] {
        m_stop.request_stop();
        return true;
    };
    EXPECT_TRUE(Run(finished).Ok()) << "a stop after the work is complete changes nothing";
}

// Out of memory, or no thread to be had (std::thread throws
// std::system_error), fails the stage that was running with its errno.
TEST_F(RecordingPassTest, LackOfResourcesFailsTheStageThatWasRunning)
{
    struct Case {
        const char* szWhat;
        std::optional<ConversionStage> running; // as the consumer says
        int nErrno;                             // ENOMEM: std::bad_alloc; else a std::system_error
        ConversionStage expected;
    };
    const Case cases[] = {
        {"out of memory while reading", std::nullopt, ENOMEM, ConversionStage::kReadRecording},
        {"out of memory while writing", ConversionStage::kWriteMp4, ENOMEM, ConversionStage::kWriteMp4},
        {"no thread while writing", ConversionStage::kWriteMp4, EAGAIN, ConversionStage::kWriteMp4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        CScriptedConsumer consumer;
        consumer.onFirstAlaw = [&]() -> bool {
            if (c.running)
                m_pPass->Running(*c.running);
            if (c.nErrno == ENOMEM)
                throw std::bad_alloc();
            throw std::system_error(c.nErrno, std::generic_category());
        };
        const ConversionResult result = Run(consumer);
        EXPECT_EQ(result.status, ConversionStatus::kFailed);
        EXPECT_EQ(result.failure.stage, c.expected);
        EXPECT_EQ(result.failure.domain, ErrorDomain::kErrno);
        EXPECT_EQ(result.failure.nCode, c.nErrno);
        EXPECT_FALSE(result.failure.strReason.empty());
    }
}

// Reads that fail with EIO after the first block.
class CFailingInput : public IRecordingInput {
public:
    explicit CFailingInput(const std::vector<std::uint8_t>& bytes) : m_input(bytes) {}
    ssize_t Read(unsigned char* pBuffer, std::size_t nBytes) override
    {
        if (m_bRead) {
            errno = EIO;
            return -1;
        }
        m_bRead = true;
        return m_input.Read(pBuffer, std::min<std::size_t>(nBytes, 100));
    }
    std::uint64_t Size() const override { return m_input.Size(); }

private:
    CMemoryInput m_input;
    bool m_bRead = false;
};

TEST_F(RecordingPassTest, AFailedReadKeepsItsCause)
{
    const std::vector<std::uint8_t> bytes = SomeRecording();
    CFailingInput input(bytes);
    CRecordingPass pass(input, kPath, {}, {});
    CScriptedConsumer consumer;
    const ConversionResult result = pass.Run(consumer);
    EXPECT_EQ(result.failure.stage, ConversionStage::kReadRecording);
    EXPECT_EQ(ErrorCodeName(result.failure), "EIO");
    EXPECT_EQ(result.failure.strReason, std::string("input/output error: ") + kPath);
    EXPECT_FALSE(consumer.bScanned) << "nothing is made of a recording read in part";
}

// A recording whose size said at its opening disagrees with the bytes that
// reads give, or that says it changed since.
class CChangingInput : public IRecordingInput {
public:
    CChangingInput(const std::vector<std::uint8_t>& bytes, std::int64_t nSizeError, bool bUnchanged)
        : m_input(bytes), m_nSize(bytes.size() + nSizeError), m_bUnchanged(bUnchanged)
    {
    }
    ssize_t Read(unsigned char* pBuffer, std::size_t nBytes) override { return m_input.Read(pBuffer, nBytes); }
    std::uint64_t Size() const override { return m_nSize; }
    bool Unchanged() const override { return m_bUnchanged; }

private:
    CMemoryInput m_input;
    std::uint64_t m_nSize;
    bool m_bUnchanged;
};

// Cut, grown or rewritten while it was read: the pass fails before the
// consumer makes anything of it.
TEST_F(RecordingPassTest, ARecordingChangedWhileItWasReadFails)
{
    struct Case {
        const char* szWhat;
        std::int64_t nSizeError; // of the size at the opening against the bytes read
        bool bUnchanged;
    };
    const Case cases[] = {
        {"fewer bytes than its size", 100, true},
        {"more bytes than its size", -100, true},
        {"its size or modification time differ at the end", 0, false},
    };
    const std::vector<std::uint8_t> bytes = SomeRecording();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        CChangingInput input(bytes, c.nSizeError, c.bUnchanged);
        CRecordingPass pass(input, kPath, {}, {});
        bool bFinished = false;
        CScriptedConsumer consumer;
        consumer.onFinish = [&] { return bFinished = true; };
        const ConversionResult result = pass.Run(consumer);
        EXPECT_EQ(result.status, ConversionStatus::kFailed);
        EXPECT_EQ(result.failure.stage, ConversionStage::kReadRecording);
        EXPECT_EQ(ErrorCodeName(result.failure), "ESTALE");
        EXPECT_EQ(result.failure.strReason, "the recording changed while it was read");
        EXPECT_FALSE(consumer.bScanned);
        EXPECT_FALSE(bFinished);
    }

    // A scan that ends early, at a malformed packet that the consumer takes
    // as the end, read less than the size: no change.
    class CTaking : public CScriptedConsumer {
        bool TakesMalformedEnd(const ScanOutcome&) override { return true; }
    };
    std::vector<std::uint8_t> damaged = bytes;
    const std::vector<std::uint8_t> emptyPacket = {0x00, 0x00, 0x01, 0xFA, 0x0E, 0x00, 0x00, 0x00};
    damaged.insert(damaged.begin() + kInfoHeaderBytes, emptyPacket.begin(), emptyPacket.end());
    CMemoryInput pieces(damaged, 64);
    CRecordingPass pass(pieces, kPath, {}, {});
    CTaking taking;
    EXPECT_TRUE(pass.Run(taking).Ok());
    EXPECT_LT(pass.BytesRead(), damaged.size());
}

// A malformed packet ends the scan: a failure, unless the consumer takes the
// recording as ending there (info); salvaging passes over it.
TEST_F(RecordingPassTest, AMalformedPacketFailsUnlessTheConsumerTakesIt)
{
    std::vector<std::uint8_t> bytes = SomeRecording();
    const std::vector<std::uint8_t> emptyPacket = {0x00, 0x00, 0x01, 0xFA, 0x0E, 0x00, 0x00, 0x00};
    bytes.insert(bytes.end() - 16, emptyPacket.begin(), emptyPacket.end());

    class CTaking : public CScriptedConsumer {
        bool TakesMalformedEnd(const ScanOutcome&) override { return true; }
    };
    CScriptedConsumer failing;
    const ConversionResult failed = Run(failing, bytes);
    EXPECT_EQ(failed.failure.stage, ConversionStage::kReadRecording);
    EXPECT_EQ(ErrorCodeName(failed.failure), "INVALIDDATA");
    CTaking taking;
    EXPECT_TRUE(Run(taking, bytes).Ok());
    EXPECT_TRUE(taking.bScanned);
}

TEST_F(RecordingPassTest, ARecordingWithoutInfoHeaderFails)
{
    CScriptedConsumer empty;
    const ConversionResult result = Run(empty, {});
    EXPECT_EQ(result.failure.stage, ConversionStage::kFindInfoHeader);
    EXPECT_EQ(result.failure.strReason, "the recording is empty");
}

} // namespace
