// SplitRecording against a byte-at-a-time model of the scan, over generated
// and adversarial recordings and many block sizes.
#include "tests/convert/test_recording_splitter_run.h"
#include "tests/support/recording_scan_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

using namespace corvex_test;

namespace {

// The byte-at-a-time model's outcome in the splitter's terms.
SplitOutcome SplitByteAtATime(const Bytes& recording)
{
    const ScanModelOutcome model = ScanByteAtATime(recording);
    SplitOutcome out;
    if (model.end == ScanEnd::kPacketTooLong)
        out.nResult = kSplitPacketTooLong;
    else if (model.end == ScanEnd::kEmptyPacket)
        out.nResult = kSplitFailed;
    out.nFrameRate = model.nFrameRate;
    out.alaw = model.alaw;
    out.video = model.video;
    return out;
}

void ExpectSameAsModel(const Bytes& recording, std::size_t nBlockBytes)
{
    SCOPED_TRACE(testing::Message() << "block size " << nBlockBytes << ", recording of " << recording.size()
                                    << " bytes");
    const SplitOutcome expected = SplitByteAtATime(recording);
    const SplitOutcome actual = SplitBytes(recording, nBlockBytes);
    // The outputs are compared for failed splits too, so what was written before a failure must
    // also match. A failed ASSERT leaves only this function; the calling test goes on to its next
    // recording.
    ASSERT_EQ(actual.nResult, expected.nResult);
    ASSERT_EQ(actual.nFrameRate, expected.nFrameRate);
    ASSERT_EQ(actual.alaw.size(), expected.alaw.size());
    ASSERT_TRUE(actual.alaw == expected.alaw);
    ASSERT_EQ(actual.video.size(), expected.video.size());
    // The equal sizes asserted above keep this three-iterator form from reading past the end of
    // expected.video.
    const auto mismatch = std::mismatch(actual.video.begin(), actual.video.end(), expected.video.begin());
    ASSERT_TRUE(mismatch.first == actual.video.end())
        << "video differs at offset " << (mismatch.first - actual.video.begin());
}

// Pieces of generated recordings -------------------------------------------

class CRecordingGenerator {
public:
    // A seed repeats its recording only with the same standard library and compiler, since the
    // standard fixes neither the distributions' algorithms nor the order in which arguments are
    // evaluated.
    explicit CRecordingGenerator(unsigned nSeed) : m_random(nSeed) {}

    Bytes Recording()
    {
        Bytes recording;
        if (Chance(0.8))
            Append(recording, BuildInfoHeader(FrameRateByte(), Byte()));
        const int nPieces = Between(0, 60);
        for (int i = 0; i < nPieces; ++i)
            Append(recording, Piece());
        // Both ends of the range count, so the cut may remove nothing, or everything, which tests
        // the empty recording.
        if (Chance(0.3)) // cut anywhere: truncated units at the end
            recording.resize(Between(0, static_cast<int>(recording.size())));
        return recording;
    }

private:
    Bytes Piece()
    {
        switch (Between(0, 11)) {
        case 0: return BuildInfoHeader(FrameRateByte(), Byte());
        // The stated length and the 0 to 600 bytes behind it are drawn apart: a header may claim
        // 4096 bytes and reach into later pieces, or claim 2 and end inside its own random bytes.
        case 1: return Join({AudioHeader(PacketLength(), Byte()), Random(Between(0, 600), 8)});
        case 2:
        case 3: {
            Bytes payload = Random(Between(1, 4096), Between(2, 300));
            return AudioPacket(payload);
        }
        case 4: return Bytes(Between(1, Chance(0.1) ? 9000 : 40), 0x00);
        // XOR with a non-zero value never gives 0x0E back, so this is always a near miss of the
        // marker that opens case 6; a draw of 1, for example, gives 0x0F.
        case 5: return {0x00, 0x00, 0x01, 0xFA, static_cast<std::uint8_t>(0x0E ^ Between(1, 255))};
        case 6: return Bytes{0x00, 0x00, 0x01, 0xFA, 0x0E, 0x00, 0x01, 0x10, 0x00, 0x00, 0x01, 0xFC}; // stubs
        case 7: return Chance(0.5) ? Bytes{0x00, 0x00, 0x00, 0x01, 0x65} : Bytes{0x00, 0x00, 0x01, 0x41};
        default: return Random(Between(1, 3000), Between(2, 400));
        }
    }

    std::uint8_t FrameRateByte()
    {
        static const std::uint8_t rates[] = {0, 1, 25, 30, 31, 255, 10, 0};
        return Chance(0.8) ? rates[Between(0, 7)] : Byte();
    }

    std::size_t PacketLength()
    {
        // BuildRecording takes packet sizes from 1 to 4096; these lengths also go to 0 and past
        // the top, and to 255 and 256, where a second byte comes into use.
        static const std::size_t lengths[] = {0, 1, 2, 255, 256, 320, 4095, 4096, 4097, 4352, 65535};
        return lengths[Between(0, 10)];
    }

    // Bytes with a 0x00 about once in nZeroEvery.
    Bytes Random(int nBytes, int nZeroEvery)
    {
        Bytes bytes(nBytes);
        for (auto& b : bytes)
            b = Between(1, nZeroEvery) == 1 ? 0x00 : Byte();
        return bytes;
    }

    static void Append(Bytes& to, const Bytes& piece) { to.insert(to.end(), piece.begin(), piece.end()); }
    // Both bounds are included and nLow must not exceed nHigh. The tables above are drawn with
    // their last index written out, so a longer table needs a new bound too.
    int Between(int nLow, int nHigh) { return std::uniform_int_distribution<int>(nLow, nHigh)(m_random); }
    bool Chance(double p) { return std::bernoulli_distribution(p)(m_random); }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(Between(0, 255)); }

    std::mt19937 m_random;
};

const std::size_t kBlockSizes[] = {1, 2, 3, 4, 5, 7, 8, 13, 16, 17, 31, 64, 100, 4095, 4096, 4097, 4104, 4105, 65536, 0};

TEST(SplitRecordingDifferential, GeneratedRecordings)
{
    for (unsigned nSeed = 1; nSeed <= 400; ++nSeed) {
        SCOPED_TRACE(testing::Message() << "seed " << nSeed);
        CRecordingGenerator generator(nSeed);
        const Bytes recording = generator.Recording();
        // The two indexes never meet: they differ by 6 * nSeed + 3, which is odd and so no
        // multiple of the 20 sizes. Seed 1 takes entries 1 and 10, blocks of 2 and 31 bytes. Over
        // 400 seeds each index visits every size 20 times.
        ExpectSameAsModel(recording, kBlockSizes[nSeed % std::size(kBlockSizes)]);
        ExpectSameAsModel(recording, kBlockSizes[(nSeed * 7 + 3) % std::size(kBlockSizes)]);
    }
}

// The splitter's own reading across block boundaries, at a few positions:
// the scanner's tests sweep every position around a boundary in memory.
TEST(SplitRecordingDifferential, UnitsAcrossTheBlockBoundary)
{
    for (std::size_t nBlockBytes : {std::size_t{0}, std::size_t{4104}}) {
        const std::size_t nBoundary = nBlockBytes == 0 ? kSplitBlockBytes : nBlockBytes;
        for (const NamedUnit& unit : BoundaryUnits()) {
            SCOPED_TRACE(unit.szName);
            // The boundary falls after four bytes of the unit, after one, or just before it.
            for (std::size_t nStart : {nBoundary - 4, nBoundary - 1, nBoundary}) {
                SCOPED_TRACE(testing::Message() << "unit at " << nStart);
                const Bytes whole = RecordingWithUnitAt(unit.bytes, nStart, 25);
                ExpectSameAsModel(whole, nBlockBytes);
                // Ends the recording two bytes past the boundary, which leaves at most 6, 3 or 2
                // bytes of the unit for the three starts. The whole recording must reach that far,
                // or the end iterator would be invalid.
                ExpectSameAsModel(Bytes(whole.begin(), whole.begin() + nBoundary + 2), nBlockBytes);
            }
        }
    }
}

TEST(SplitRecordingDifferential, LongZeroRunsAcrossBlocks)
{
    // The run spans whole blocks of nothing but zeros, and the 5 keeps it from being a multiple of
    // the block size. Its last zeros look the same as those opening the next start code, so the
    // scan has to carry its state from block to block.
    const Bytes zeros(3 * kSplitBlockBytes + 5, 0x00);
    const Bytes recordings[] = {
        Join({BuildInfoHeader(25), zeros, AudioPacket(Counting(100)), Counting(7)}),
        Join({zeros, BuildInfoHeader(0), zeros, Bytes{0x00, 0x00, 0x01, 0xFC, 0x00, 0x05}}),
        Join({BuildInfoHeader(30), zeros, Bytes{0x00, 0x00, 0x01, 0xFA, 0x0E, 0x00}}),
    };
    for (const Bytes& recording : recordings)
        for (std::size_t nBlockBytes : {std::size_t{0}, std::size_t{4097}})
            ExpectSameAsModel(recording, nBlockBytes);
}

} // namespace
