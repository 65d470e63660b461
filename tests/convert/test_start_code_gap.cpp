// The cut of a video stream at a stretch without a start code: wherever the
// recording's other units split the stream into pieces, also inside a start
// code, the same bytes are kept and the stretch is named by its start code.
#include "convert/video/start_code_gap.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace corvex_test;

constexpr std::uint64_t kLimit = 64;

struct Cut {
    Bytes kept;
    std::vector<std::uint64_t> damage;
};

// The stream in two pieces, split at nSplit.
Cut CutInTwo(const Bytes& stream, std::size_t nSplit)
{
    CStartCodeGap gap(kLimit);
    Cut cut;
    const auto keep = [&](const unsigned char* p, std::size_t n) {
        cut.kept.insert(cut.kept.end(), p, p + n);
        return true;
    };
    const auto damaged = [&](std::uint64_t nOffset) {
        cut.damage.push_back(nOffset);
        return true;
    };
    Bytes first(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(nSplit));
    Bytes second(stream.begin() + static_cast<std::ptrdiff_t>(nSplit), stream.end());
    first.resize(first.size() + 64);  // read past the end as the parser may
    second.resize(second.size() + 64);
    EXPECT_TRUE(gap.Cut(0, first.data(), nSplit, keep, damaged));
    EXPECT_TRUE(gap.Cut(nSplit, second.data(), stream.size() - nSplit, keep, damaged));
    return cut;
}

Bytes Nal(unsigned char nHeader, std::size_t nBytes, unsigned char nFill)
{
    Bytes nal = {0x00, 0x00, 0x01, nHeader};
    nal.insert(nal.end(), nBytes, nFill);
    return nal;
}

TEST(StartCodeGap, StretchesUpToTheLimitAreKeptWhole)
{
    const Bytes stream = Join({Nal(0x67, 10, 0x42), Nal(0x65, kLimit - 4, 0x11), Nal(0x41, kLimit - 4, 0x00),
                               Nal(0x41, 5, 0x22)});
    for (std::size_t nSplit = 0; nSplit <= stream.size(); ++nSplit) {
        const Cut cut = CutInTwo(stream, nSplit);
        EXPECT_EQ(cut.kept, stream) << "split at " << nSplit;
        EXPECT_TRUE(cut.damage.empty()) << "split at " << nSplit;
    }
}

// The stretch is kept up to the limit (or two zero bytes more, when they end
// a piece: they might have begun a start code), then left out up to the next
// start code, which is kept whole.
TEST(StartCodeGap, ALongerStretchIsLeftOutToTheNextStartCode)
{
    for (const unsigned char nFill : {0x00, 0x5A}) {
        const Bytes head = Nal(0x67, 10, 0x42);
        const Bytes stretch = Nal(0x65, 3 * kLimit, nFill);
        const Bytes tail = Join({Nal(0x67, 10, 0x43), Nal(0x65, 20, 0x44)});
        const Bytes stream = Join({head, stretch, tail});
        for (std::size_t nSplit = 0; nSplit <= stream.size(); ++nSplit) {
            const Cut cut = CutInTwo(stream, nSplit);
            const std::size_t nShortest = head.size() + kLimit + tail.size();
            const std::size_t nLonger = nFill == 0x00 && cut.kept.size() > nShortest ? cut.kept.size() - nShortest : 0;
            EXPECT_LE(nLonger, 2u) << "split at " << nSplit;
            const Bytes expected = Join({head, Bytes(stretch.begin(), stretch.begin() + kLimit + nLonger), tail});
            EXPECT_EQ(cut.kept, expected) << "fill " << int(nFill) << ", split at " << nSplit;
            EXPECT_EQ(cut.damage, std::vector<std::uint64_t>{head.size()})
                << "fill " << int(nFill) << ", split at " << nSplit;
        }
    }
}

} // namespace
