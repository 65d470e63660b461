// The block scanner on recordings held in memory, against the byte-at-a-time
// model of the scan: every unit placed across a block boundary, whole and
// cut off at the end of the recording, gives the model's outputs.
#include "convert/recording/recording_scanner.h"
#include "tests/support/memory_input.h"
#include "tests/support/recording_pieces.h"
#include "tests/support/recording_scan_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

using namespace corvex_test;

namespace {

class CCollectingSink : public IRecordingSink {
public:
    bool OnVideo(const unsigned char* pData, std::size_t nBytes) override
    {
        video.insert(video.end(), pData, pData + nBytes);
        return true;
    }
    bool OnAlaw(const unsigned char* pData, std::size_t nBytes) override
    {
        alaw.insert(alaw.end(), pData, pData + nBytes);
        return true;
    }

    Bytes video;
    Bytes alaw;
};

// nReadCap: at most this many bytes a read (0: as many as asked for).
void ExpectSameAsModel(const Bytes& recording, std::size_t nBlockBytes, std::size_t nReadCap)
{
    SCOPED_TRACE(testing::Message() << "block size " << nBlockBytes << ", read cap " << nReadCap << ", recording of "
                                    << recording.size() << " bytes");
    const ScanModelOutcome expected = ScanByteAtATime(recording);
    CMemoryInput input(recording, nReadCap);
    CCollectingSink sink;
    const ScanOutcome actual = ScanRecording(input, sink, nBlockBytes);
    ASSERT_EQ(actual.end, expected.end);
    if (actual.end != ScanEnd::kEnd) {
        ASSERT_EQ(actual.nFaultOffset, expected.nFaultOffset);
    }
    ASSERT_EQ(actual.bStarted, expected.bStarted);
    ASSERT_EQ(actual.nFrameRate, expected.nFrameRate);
    ASSERT_EQ(sink.alaw.size(), expected.alaw.size());
    ASSERT_TRUE(sink.alaw == expected.alaw);
    ASSERT_EQ(sink.video.size(), expected.video.size());
    const auto mismatch = std::mismatch(sink.video.begin(), sink.video.end(), expected.video.begin());
    ASSERT_TRUE(mismatch.first == sink.video.end())
        << "video differs at offset " << (mismatch.first - sink.video.begin());
}

struct Sweep {
    std::size_t nBlockBytes;
    std::uint8_t nFirstFrameRate;
    bool bCutEverywhere; // also the recording cut at every length inside the unit
    std::size_t nReadCap = 0;
};

void PrintTo(const Sweep& sweep, std::ostream* os)
{
    *os << "block " << sweep.nBlockBytes << ", first frame rate " << int(sweep.nFirstFrameRate) << ", read cap "
        << sweep.nReadCap;
}

class ScanRecordingAroundBoundary : public ::testing::TestWithParam<Sweep> {};

// Units that begin at every position around the first block boundary.
TEST_P(ScanRecordingAroundBoundary, SameAsModel)
{
    const Sweep sweep = GetParam();
    for (const NamedUnit& unit : BoundaryUnits()) {
        SCOPED_TRACE(unit.szName);
        for (std::size_t nStart = sweep.nBlockBytes - 20; nStart <= sweep.nBlockBytes + 4; ++nStart) {
            SCOPED_TRACE(testing::Message() << "unit at " << nStart);
            const Bytes whole = RecordingWithUnitAt(unit.bytes, nStart, sweep.nFirstFrameRate);
            ExpectSameAsModel(whole, sweep.nBlockBytes, sweep.nReadCap);
            if (!sweep.bCutEverywhere)
                continue;
            for (std::size_t nCut = nStart; nCut < nStart + unit.bytes.size() && nCut < nStart + 24; ++nCut)
                ExpectSameAsModel(Bytes(whole.begin(), whole.begin() + nCut), sweep.nBlockBytes, sweep.nReadCap);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, ScanRecordingAroundBoundary,
                         ::testing::Values(Sweep{64, 0, true}, Sweep{64, 25, true}, Sweep{4096, 0, true},
                                           Sweep{4096, 25, true}, Sweep{4104, 0, true}, Sweep{4104, 25, true},
                                           Sweep{kScanBlockBytes, 0, false}, Sweep{kScanBlockBytes, 25, false},
                                           Sweep{64, 25, true, 3}, Sweep{4104, 0, true, 4097}),
                         [](const auto& info) {
                             return "block_" + std::to_string(info.param.nBlockBytes) + "_first_rate_"
                                 + std::to_string(info.param.nFirstFrameRate)
                                 + (info.param.nReadCap == 0 ? "" : "_read_cap_" + std::to_string(info.param.nReadCap));
                         });

// The frame rate is the first info header's byte at offset 5 when it is 1 to
// 30, as a whole byte: one with its high bit set is no rate, also when its
// low bits would be one. A header without a rate leaves the next one to say.
TEST(ScanRecording, FrameRateIsTheFirstHeaderByteOfOneToThirty)
{
    const struct {
        std::vector<std::uint8_t> rateBytes; // of the info headers, in order
        int nFrameRate;
    } cases[] = {
        {{25}, 25}, {{1}, 1},      {{30}, 30},         {{0}, 0},        {{31}, 0},
        {{0x80}, 0}, {{0x99}, 0},  {{0xFF}, 0},        {{0x99, 12}, 12}, {{0, 31, 7}, 7},
        {{12, 25}, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.rateBytes));
        Bytes recording;
        for (std::uint8_t nByte : c.rateBytes)
            recording = Join({recording, BuildInfoHeader(nByte), Counting(20)});
        CMemoryInput input(recording);
        CCollectingSink sink;
        const ScanOutcome outcome = ScanRecording(input, sink);
        EXPECT_EQ(outcome.end, ScanEnd::kEnd);
        EXPECT_TRUE(outcome.bStarted);
        EXPECT_EQ(outcome.nFrameRate, c.nFrameRate);
    }
}

} // namespace
