// The parser's access units whatever the stream holds between NAL units and
// however the recording cuts it into pieces.
#include "convert/video/video_parser.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace corvex_test;

namespace {

class CCollected : public IAccessUnitSink {
public:
    int OnAccessUnit(AccessUnit& unit) override
    {
        samples.emplace_back(unit.packet->data, unit.packet->data + unit.packet->size);
        return 0;
    }
    std::vector<Bytes> samples;
};

std::vector<Bytes> AccessUnits(const Bytes& stream, std::size_t nPiece)
{
    CVideoParser parser;
    EXPECT_EQ(parser.Open(StreamCodec::kH264), 0);
    CCollected collected;
    for (std::size_t nAt = 0; nAt < stream.size(); nAt += nPiece) {
        const std::size_t nBytes = std::min(nPiece, stream.size() - nAt);
        Bytes piece(stream.begin() + static_cast<std::ptrdiff_t>(nAt),
                    stream.begin() + static_cast<std::ptrdiff_t>(nAt + nBytes));
        piece.resize(nBytes + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        EXPECT_EQ(parser.Parse(piece.data(), nBytes, collected), 0);
    }
    EXPECT_EQ(parser.Flush(collected), 0);
    return collected.samples;
}

// Before every NAL unit a run of empty ones (00 00 01 00 00 01) and zeros.
Bytes WithEmptyUnitRuns(const Bytes& stream)
{
    const Bytes run = {0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    Bytes out;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        const bool bStartCode = i + 3 < stream.size() && stream[i] == 0 && stream[i + 1] == 0
            && (stream[i + 2] == 1 || (stream[i + 2] == 0 && stream[i + 3] == 1));
        if (bStartCode && (i == 0 || stream[i - 1] != 0))
            out.insert(out.end(), run.begin(), run.end());
        out.push_back(stream[i]);
    }
    return out;
}

TEST(VideoParser, RunsOfEmptyNalUnitsLeaveEveryPictureWhole)
{
    const Bytes clip = ReadFileBytes(MediaDir() / "clip-h264-25-bf.h264");
    const std::vector<Bytes> expected = AccessUnits(clip, clip.size());
    ASSERT_EQ(expected.size(), 75u);
    const Bytes odd = WithEmptyUnitRuns(clip);
    for (std::size_t nPiece : {std::size_t{1}, std::size_t{5}, std::size_t{7}, std::size_t{4096}, odd.size()}) {
        SCOPED_TRACE("pieces of " + std::to_string(nPiece));
        EXPECT_EQ(AccessUnits(odd, nPiece), expected);
        EXPECT_EQ(AccessUnits(clip, nPiece), expected);
    }
}

} // namespace
