// The MP4 writer's compact sample tables: packed runs, lists in blocks,
// box bytes filled in at the end, and the tables of a long track as the
// moov gives them back.
#include "convert/mp4/block_list.h"
#include "convert/mp4/mp4_boxes.h"
#include "convert/mp4/mp4_file_writer.h"
#include "convert/mp4/run_list.h"
#include "tests/support/mp4_boxes.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace corvex_test;

namespace {

using Runs = std::vector<std::pair<std::uint32_t, std::int64_t>>;

// Builds the expected runs as count and value pairs. A value joins only the run right before it,
// so 1, 3, 0, 0, 3 gives (1,1) (1,3) (2,0) (1,3), with both 3s kept apart.
Runs RunsOf(const std::vector<std::int64_t>& values)
{
    Runs runs;
    for (std::int64_t nValue : values) {
        if (!runs.empty() && runs.back().second == nValue)
            ++runs.back().first;
        else
            runs.emplace_back(1, nValue);
    }
    return runs;
}

TEST(RunListTest, GivesBackTheRunsAndValuesAdded)
{
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // The empty list must give no runs at all. 1 << 40 needs more than 32 bits, and the step from
    // kMin to kMax does not fit in a signed 64-bit number.
    const std::vector<std::vector<std::int64_t>> cases = {
        {},
        {0},
        {7, 7, 7, 7},
        {1, 3, 0, 0, 3, 0, 0, 3},
        {-1, -1, 2, -64, 64, -65, 63},
        {std::int64_t{1} << 40, (std::int64_t{1} << 40) + 1, -(std::int64_t{1} << 40)},
        {kMin, kMax, kMin, kMin, 0, kMax},
    };
    for (const std::vector<std::int64_t>& values : cases) {
        CRunList list;
        for (std::int64_t nValue : values)
            list.Add(nValue);
        EXPECT_EQ(list.Count(), values.size());
        EXPECT_EQ(list.Runs(), RunsOf(values).size());
        Runs runs;
        CRunList::CReader runReader(list);
        std::uint32_t nCount = 0;
        std::int64_t nValue = 0;
        while (runReader.NextRun(nCount, nValue))
            runs.emplace_back(nCount, nValue);
        EXPECT_EQ(runs, RunsOf(values));
        std::vector<std::int64_t> read;
        // A second reader starts again from the first value, as the one above has run to its end.
        CRunList::CReader valueReader(list);
        while (valueReader.Next(nValue))
            read.push_back(nValue);
        EXPECT_EQ(read, values);
    }
}

TEST(BlockListTest, KeepsEveryValueAcrossBlocks)
{
    CBlockList<std::uint32_t> list;
    // Two full blocks and three values more, so the last block is only partly filled.
    const std::size_t nValues = 2 * CBlockList<std::uint32_t>::kBlockValues + 3;
    for (std::size_t i = 0; i < nValues; ++i)
        list.Add(static_cast<std::uint32_t>(i * 7));
    // Changes the last value in place. It is then one more than the i * 7 rule gives, so the
    // checks below treat it apart.
    ++list.Back();
    ASSERT_EQ(list.Size(), nValues);
    // Both sides of the first block boundary, the first value, and the last one that still follows
    // the i * 7 rule.
    for (std::size_t i : {std::size_t{0}, CBlockList<std::uint32_t>::kBlockValues - 1,
                          CBlockList<std::uint32_t>::kBlockValues, nValues - 2})
        EXPECT_EQ(list[i], i * 7) << i;
    EXPECT_EQ(list[nValues - 1], (nValues - 1) * 7 + 1);
    std::size_t nSeen = 0;
    bool bInOrder = true;
    list.ForEach([&](std::uint32_t nValue) {
        bInOrder = bInOrder && (nValue == nSeen * 7 || nSeen == nValues - 1);
        ++nSeen;
    });
    EXPECT_EQ(nSeen, nValues);
    EXPECT_TRUE(bInOrder);
}

// A box of 100000 numbers, written directly or filled in at the end.
void NumbersBox(CBoxWriter& box, bool bLater)
{
    constexpr std::uint32_t kNumbers = 100000;
    // The outer box stays open to the end of the function, while the table's scope ends sooner, so
    // "free" follows the table inside "moov".
    auto outer = box.Box("moov");
    {
        auto table = box.FullBox("stsz", 0, 0);
        box.U32(kNumbers);
        // Later is told the byte count up front, 4 for each number, so sizes are known before the
        // bytes exist. The callback runs only in WriteTo, after this function has returned, so it
        // must not capture locals by reference.
        if (bLater)
            box.Later(kNumbers * 4, [](CBoxPieces& out) {
                for (std::uint32_t i = 0; i < kNumbers; ++i)
                    out.U32(i * 3);
            });
        else
            for (std::uint32_t i = 0; i < kNumbers; ++i)
                box.U32(i * 3);
    }
    auto after = box.Box("free");
    box.U32(0xABCDEF01);
}

TEST(BoxWriterLaterTest, BytesFilledInAtTheEndAreThoseWrittenDirectly)
{
    CBoxWriter direct, later;
    NumbersBox(direct, false);
    NumbersBox(later, true);
    EXPECT_EQ(later.Size(), direct.Size());
    std::vector<std::uint8_t> bytes;
    int nPieces = 0;
    // The sink copies each piece as it comes and returns 0 to go on.
    EXPECT_EQ(later.WriteTo([&](const std::uint8_t* pData, std::size_t nBytes) {
        bytes.insert(bytes.end(), pData, pData + nBytes);
        ++nPieces;
        return 0;
    }), 0);
    EXPECT_EQ(bytes, direct.Data());
    // The bytes before the table, the table and the bytes after it would make three pieces, so a
    // fourth shows the table itself was split.
    EXPECT_GT(nPieces, 3) << "the table goes in pieces";
}

TEST(BoxWriterLaterTest, AFailedPieceEndsTheWriting)
{
    CBoxWriter later;
    NumbersBox(later, true);
    int nCalls = 0;
    // The first piece is accepted and the second fails. WriteTo must hand back that same error and
    // not call the sink a third time.
    EXPECT_EQ(later.WriteTo([&](const std::uint8_t*, std::size_t) { return ++nCalls == 2 ? AVERROR(ENOSPC) : 0; }),
              AVERROR(ENOSPC));
    EXPECT_EQ(nCalls, 2);
}

// Reads big-endian numbers from byte nFrom of the payload, which still includes the version and
// flags. Fewer than 4 bytes left at the end are ignored.
std::vector<std::uint32_t> Be32s(const Bytes& payload, std::size_t nFrom)
{
    std::vector<std::uint32_t> values;
    for (std::size_t n = nFrom; n + 4 <= payload.size(); n += 4)
        values.push_back(ReadBe32(payload, n));
    return values;
}

// Lays the runs out flat as count, value, the way stts, ctts and sbgp store them. A negative value
// becomes its 32-bit two's complement: -1001 is 0xFFFFFC17.
std::vector<std::uint32_t> RunEntries(const std::vector<std::int64_t>& values)
{
    std::vector<std::uint32_t> entries;
    for (const auto& [nCount, nValue] : RunsOf(values))
        entries.insert(entries.end(), {nCount, static_cast<std::uint32_t>(nValue)});
    return entries;
}

// A long video track of tiny samples (more than two blocks of every table),
// its times in ticks of 1/25 s until the tick changes to 1001/30000 s
// before Finish, with B-frame offsets (some negative), sync samples, two
// roll distances, and sound with a few short frames.
class Mp4SampleTablesTest : public ::testing::Test {
protected:
    // Must stay a multiple of kPerChunk: sound is written only after a full video chunk, and the
    // chunk count is checked as kSamples / kPerChunk.
    static constexpr std::size_t kSamples = 150000;
    static constexpr std::size_t kPerChunk = 100;
    static constexpr std::int64_t kScale = 1001; // units of the 30000 timescale in a tick

    // The first seven offsets are 0, 1, 2, 0, 1, 2, -1 ticks.
    static std::int64_t Offset(std::size_t i) { return i % 7 == 6 ? -1 : static_cast<std::int64_t>(i % 3); }
    static bool Sync(std::size_t i) { return i % 250 == 0; }
    // Distance 2 falls on samples 125, 625 and so on, distance 5 on 375, 875 and so on, never on a
    // sync sample.
    static int Roll(std::size_t i) { return i % 250 == 125 ? (i % 500 == 125 ? 2 : 5) : 0; }
    static std::int64_t SoundDuration(std::size_t i) { return i % 1000 == 999 ? 512 : 1024; }

    void SetUp() override
    {
        const std::vector<std::uint8_t> sample{0, 0, 0, 2, 0x09, 0xF0, 0, 0, 0, 0};
        CMp4FileWriter writer;
        ASSERT_EQ(writer.Create(m_dir.path().string(), "long", OnExisting::kFail, {}), 0);
        writer.SetVideo({StreamCodec::kH264, {1, 0x42, 0, 0x1E, 0xFF, 0xE0, 0}, 16, 16});
        writer.SetSound({{0x15, 0x88}, 8000, 1, 1024});
        writer.SetVideoTicks({1, 25}, 1);
        ASSERT_EQ(writer.WriteHeader(), 0);
        std::size_t nSound = 0;
        for (std::size_t i = 0; i < kSamples; ++i) {
            if (i % kPerChunk == 0) {
                ASSERT_EQ(writer.BeginVideoChunk(), 0);
            }
            // One tick is skipped at every thousandth sample: 999 has time 999 and 1000 has time
            // 1001, so sample 999 lasts two ticks.
            const std::int64_t nDts = static_cast<std::int64_t>(i) + static_cast<std::int64_t>(i / 1000);
            // Two sizes in turn, so stsz has to list them one by one.
            const std::size_t nBytes = i % 5 == 0 ? 10 : 6;
            ASSERT_EQ(writer.WriteVideoSample({sample.data(), nBytes, nDts, nDts + Offset(i), Sync(i), Roll(i)}), 0);
            m_sizes.push_back(static_cast<std::uint32_t>(nBytes));
            m_dts.push_back(nDts);
            if (i % kPerChunk == kPerChunk - 1) {
                ASSERT_EQ(writer.BeginSoundChunk(), 0);
                for (int j = 0; j < 3; ++j, ++nSound)
                    ASSERT_EQ(writer.WriteSoundSample(sample.data(), 6, SoundDuration(nSound)), 0);
            }
        }
        m_nSoundSamples = nSound;
        // Comes after the last sample, yet the new tick applies to the whole track: times were
        // given as tick numbers, and the tests expect every one scaled by 1001.
        writer.SetVideoTicks({1001, 30000}, 2);
        ASSERT_EQ(writer.Finish(0, 0, 0), 0);
        m_moov = ReadFileBytes(writer.Path());
    }

    TempDir m_dir;
    std::vector<std::uint32_t> m_sizes;
    std::vector<std::int64_t> m_dts;
    std::size_t m_nSoundSamples = 0;
    Bytes m_moov;
};

TEST_F(Mp4SampleTablesTest, VideoTablesHoldEverySample)
{
    const CMp4Boxes boxes(m_moov);
    EXPECT_EQ(ReadBe32(boxes.Payload("moov/trak/mdia/mdhd"), 12), 30000u);
    const Bytes stsz = boxes.Payload("moov/trak/mdia/minf/stbl/stsz");
    EXPECT_EQ(ReadBe32(stsz, 4), 0u);
    EXPECT_EQ(ReadBe32(stsz, 8), kSamples);
    EXPECT_EQ(Be32s(stsz, 12), m_sizes);

    std::vector<std::int64_t> durations, offsets;
    for (std::size_t i = 0; i < kSamples; ++i) {
        // The last sample has no successor to measure against. Its 2 ticks match the number given
        // with the final SetVideoTicks.
        durations.push_back(i + 1 < kSamples ? (m_dts[i + 1] - m_dts[i]) * kScale : 2 * kScale);
        offsets.push_back(Offset(i) * kScale);
    }
    const Bytes stts = boxes.Payload("moov/trak/mdia/minf/stbl/stts");
    EXPECT_EQ(ReadBe32(stts, 4), RunsOf(durations).size());
    EXPECT_EQ(Be32s(stts, 8), RunEntries(durations));
    const Bytes ctts = boxes.Payload("moov/trak/mdia/minf/stbl/ctts");
    // Version 1 of ctts makes the offsets signed.
    EXPECT_EQ(ctts[0], 1) << "negative offsets";
    EXPECT_EQ(ReadBe32(ctts, 4), RunsOf(offsets).size());
    EXPECT_EQ(Be32s(ctts, 8), RunEntries(offsets));
}

TEST_F(Mp4SampleTablesTest, SyncSamplesRecoveryPointsAndChunks)
{
    const CMp4Boxes boxes(m_moov);
    std::vector<std::uint32_t> sync;
    std::vector<std::int64_t> groups;
    for (std::size_t i = 0; i < kSamples; ++i) {
        // Sample numbers in stss start at 1, so sample 250 here is listed as 251.
        if (Sync(i))
            sync.push_back(static_cast<std::uint32_t>(i + 1));
        // Group 0 means no group; the others number the sgpd entries from 1. The runs begin
        // (125,0) (1,1) (249,0) (1,2).
        groups.push_back(Roll(i) == 0 ? 0 : Roll(i) == 2 ? 1 : 2); // 2 is met first
    }
    const Bytes stss = boxes.Payload("moov/trak/mdia/minf/stbl/stss");
    EXPECT_EQ(ReadBe32(stss, 4), sync.size());
    EXPECT_EQ(Be32s(stss, 8), sync);
    const Bytes sgpd = boxes.Payload("moov/trak/mdia/minf/stbl/sgpd");
    EXPECT_EQ(ReadBe32(sgpd, 12), 2u);
    // Two 16-bit distances read as one number: 2, then 5.
    EXPECT_EQ(ReadBe32(sgpd, 16), 0x00020005u);
    const Bytes sbgp = boxes.Payload("moov/trak/mdia/minf/stbl/sbgp");
    EXPECT_EQ(ReadBe32(sbgp, 8), RunsOf(groups).size());
    EXPECT_EQ(Be32s(sbgp, 12), RunEntries(groups));

    const Bytes stsc = boxes.Payload("moov/trak/mdia/minf/stbl/stsc");
    EXPECT_EQ(Be32s(stsc, 4), (std::vector<std::uint32_t>{1, 1, kPerChunk, 1})) << "one entry: every chunk alike";
    const Bytes stco = boxes.Payload("moov/trak/mdia/minf/stbl/stco");
    const std::vector<std::uint32_t> offsets = Be32s(stco, 8);
    ASSERT_EQ(offsets.size(), kSamples / kPerChunk);
    std::uint64_t nChunkBytes = 0;
    // 20 samples of 10 bytes and 80 of 6 make 680. As 100 is a multiple of 5, every chunk has this
    // sum, so the first and last gaps are both 698.
    for (std::size_t i = 0; i < kPerChunk; ++i)
        nChunkBytes += m_sizes[i];
    EXPECT_EQ(offsets[1] - offsets[0], nChunkBytes + 3 * 6) << "a video chunk and three sound samples";
    EXPECT_EQ(offsets.back() - offsets[offsets.size() - 2], nChunkBytes + 3 * 6);
}

TEST_F(Mp4SampleTablesTest, SoundDurationsInRuns)
{
    const CMp4Boxes boxes(m_moov);
    std::vector<std::int64_t> durations;
    std::uint32_t nMedia = 0;
    for (std::size_t i = 0; i < m_nSoundSamples; ++i) {
        durations.push_back(SoundDuration(i));
        nMedia += static_cast<std::uint32_t>(SoundDuration(i));
    }
    // The 1 picks the second track, the sound.
    EXPECT_EQ(Be32s(boxes.Payload("moov/trak/mdia/minf/stbl/stts", 1), 8), RunEntries(durations));
    EXPECT_EQ(ReadBe32(boxes.Payload("moov/trak/mdia/mdhd", 1), 16), nMedia);
    // A common size other than 0 stands for all samples, so no list is needed.
    EXPECT_EQ(ReadBe32(boxes.Payload("moov/trak/mdia/minf/stbl/stsz", 1), 4), 6u) << "all of one size";
}

} // namespace
