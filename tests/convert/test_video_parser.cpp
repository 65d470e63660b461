// The parser's access units whatever the stream holds between NAL units and
// however the recording cuts it into pieces, and the same as FFmpeg's parser
// gives when it reads the whole stream itself.
#include "convert/video/annexb.h"
#include "convert/video/parser_feed.h"
#include "convert/video/sample_nal_units.h"
#include "convert/video/video_parser.h"
#include "tests/support/test_support.h"
#include "tools/field_coded_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace corvex_test;

namespace {

// What an access unit holds and what the parser told of it.
struct Unit {
    Bytes sample;
    int nPictureOrder = 0;
    bool bKeyFrame = false; // FFmpeg's key_frame
    PictureStructure structure = PictureStructure::kFrame;
    bool bMatchesLastField = false;
    bool operator==(const Unit&) const = default;
};

void PrintTo(const Unit& unit, std::ostream* pOut)
{
    *pOut << unit.sample.size() << " bytes, order " << unit.nPictureOrder << (unit.bKeyFrame ? ", key" : "")
          << ", structure " << static_cast<int>(unit.structure) << (unit.bMatchesLastField ? ", pairs" : "");
}

class CCollected : public IAccessUnitSink {
public:
    int OnAccessUnit(AccessUnit& unit) override
    {
        samples.emplace_back(unit.packet->data, unit.packet->data + unit.packet->size);
        units.push_back({samples.back(), unit.nPictureOrder, unit.bKey || unit.bRecoveryPoint, unit.structure,
                         unit.bMatchesLastField});
        return 0;
    }
    std::vector<Bytes> samples;
    std::vector<Unit> units;
};

CCollected Collect(const Bytes& stream, std::size_t nPiece, StreamCodec codec = StreamCodec::kH264)
{
    CVideoParser parser;
    EXPECT_EQ(parser.Open(codec), 0);
    CCollected collected;
    for (std::size_t nAt = 0; nAt < stream.size(); nAt += nPiece) {
        const std::size_t nBytes = std::min(nPiece, stream.size() - nAt);
        Bytes piece(stream.begin() + static_cast<std::ptrdiff_t>(nAt),
                    stream.begin() + static_cast<std::ptrdiff_t>(nAt + nBytes));
        piece.resize(nBytes + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        EXPECT_EQ(parser.Parse(piece.data(), nBytes, collected), 0);
    }
    EXPECT_EQ(parser.Flush(collected), 0);
    return collected;
}

std::vector<Bytes> AccessUnits(const Bytes& stream, std::size_t nPiece) { return Collect(stream, nPiece).samples; }

// FFmpeg's parser given the whole stream, every byte of it.
std::vector<Unit> ReferenceUnits(const Bytes& stream, StreamCodec codec)
{
    const bool bHevc = codec == StreamCodec::kHevc;
    AVCodecParserContext* pParser = av_parser_init(bHevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    AVCodecContext* pContext = avcodec_alloc_context3(nullptr);
    pContext->codec_type = AVMEDIA_TYPE_VIDEO;
    pContext->codec_id = bHevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    pContext->ticks_per_frame = bHevc ? 1 : 2;
    Bytes padded = stream;
    padded.resize(stream.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::vector<Unit> units;
    const auto take = [&](const std::uint8_t* pOut, int nOut) {
        Unit unit;
        unit.sample.resize(static_cast<std::size_t>(nOut) + 8);
        unit.sample.resize(CopySample(pOut, static_cast<std::size_t>(nOut), bHevc ? 2 : 1, unit.sample.data()));
        if (unit.sample.empty())
            return;
        unit.nPictureOrder = pParser->output_picture_number;
        unit.bKeyFrame = pParser->key_frame == 1;
        if (!bHevc && pParser->picture_structure != AV_PICTURE_STRUCTURE_FRAME
            && pParser->picture_structure != AV_PICTURE_STRUCTURE_UNKNOWN) {
            unit.structure = pParser->picture_structure == AV_PICTURE_STRUCTURE_TOP_FIELD ? PictureStructure::kTopField
                                                                                          : PictureStructure::kBottomField;
            unit.bMatchesLastField = pParser->field_order == AV_FIELD_TT || pParser->field_order == AV_FIELD_BB;
        }
        units.push_back(std::move(unit));
    };
    const std::uint8_t* pData = padded.data();
    int nLeft = static_cast<int>(stream.size());
    while (nLeft > 0) {
        std::uint8_t* pOut = nullptr;
        int nOut = 0;
        const int nUsed = av_parser_parse2(pParser, pContext, &pOut, &nOut, pData, nLeft, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        pData += nUsed;
        nLeft -= nUsed;
        if (nOut > 0)
            take(pOut, nOut);
    }
    for (;;) {
        std::uint8_t* pOut = nullptr;
        int nOut = 0;
        av_parser_parse2(pParser, pContext, &pOut, &nOut, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (nOut <= 0)
            break;
        take(pOut, nOut);
    }
    av_parser_close(pParser);
    avcodec_free_context(&pContext);
    return units;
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

// The parser is given slices cut short and repeated PPSs as delimiters:
// what it tells of each access unit, and the units cut from the stream's own
// bytes, are those of FFmpeg's parser reading the whole stream, with pieces
// of any size. Among the streams: slices of several pictures, slices longer
// than what is given of them (field pictures of I_PCM macroblocks), B-frames,
// parameter sets that change in the middle.
TEST(VideoParser, GivesWhatFfmpegsParserGivesOfTheWholeStream)
{
    const Bytes h264 = ReadFileBytes(MediaDir() / "clip-h264-25.h264");
    const Bytes h264Bf = ReadFileBytes(MediaDir() / "clip-h264-25-bf.h264");
    FieldCodedLayout fields;
    fields.nFrames = 30;
    fields.nIdrEvery = 10;
    fields.codings = {FrameCoding::kTopFieldFirst, FrameCoding::kFrame, FrameCoding::kBottomFieldFirst};
    struct Case {
        const char* szWhat;
        Bytes stream;
        StreamCodec codec;
    };
    const std::vector<Case> cases = {
        {"H.264", h264, StreamCodec::kH264},
        {"H.264 with B-frames, open GOP", h264Bf, StreamCodec::kH264},
        {"H.264 with closed GOPs", ReadFileBytes(MediaDir() / "clip-h264-25-bf-closed.h264"), StreamCodec::kH264},
        {"H.264, four slices a picture", ReadFileBytes(MediaDir() / "clip-h264-25-slices.h264"), StreamCodec::kH264},
        {"H.264 field pictures", BuildFieldCodedH264(fields), StreamCodec::kH264},
        {"H.264 twice over, then with other parameter sets", Join({h264, h264, h264Bf, h264}), StreamCodec::kH264},
        {"H.265", ReadFileBytes(MediaDir() / "clip-h265-25.h265"), StreamCodec::kHevc},
        {"H.265 with B-frames", ReadFileBytes(MediaDir() / "clip-h265-25-bf.h265"), StreamCodec::kHevc},
        {"H.265, three slices a picture", ReadFileBytes(MediaDir() / "clip-h265-25-slices.h265"), StreamCodec::kHevc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        const std::vector<Unit> expected = ReferenceUnits(c.stream, c.codec);
        ASSERT_GT(expected.size(), 20u);
        for (std::size_t nPiece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, c.stream.size()}) {
            SCOPED_TRACE("pieces of " + std::to_string(nPiece));
            EXPECT_EQ(Collect(c.stream, nPiece, c.codec).units, expected);
        }
    }
}

Bytes Nal(std::initializer_list<std::uint8_t> head, std::size_t nFill = 0)
{
    Bytes nal(3 + head.size() + nFill, 0x55);
    nal[2] = 0x01;
    std::copy(head.begin(), head.end(), nal.begin() + 3);
    nal[0] = nal[1] = 0x00;
    return nal;
}

// The NAL unit types of what the parser was given, and their sizes.
std::vector<std::pair<int, std::size_t>> GivenUnits(CParserFeed& feed)
{
    std::vector<std::pair<int, std::size_t>> units;
    ForEachNal(feed.Given(), feed.GivenBytes(), [&](const unsigned char* pNal, std::size_t nNal) {
        units.emplace_back(pNal[0] & 0x1F, nNal);
        return true;
    });
    return units;
}

// A PPS goes to the parser as an access unit delimiter only while the same
// one is in force: the same bytes as the last PPS given, and no other SPS
// given since (another SPS makes the parser take the PPS anew). Slices go
// cut to their head; offsets in what was given lead back to the stream.
TEST(ParserFeed, APpsInForceGoesAsADelimiter)
{
    const Bytes spsA = Nal({0x67, 0x42, 0x00, 0x1E}), spsB = Nal({0x67, 0x4D, 0x00, 0x28});
    const Bytes pps1 = Nal({0x68, 0xCE, 0x38, 0x80}), pps2 = Nal({0x68, 0xCE, 0x3C, 0x80});
    const Bytes idr = Nal({0x65, 0x88, 0x84}, 3000);
    const Bytes stream = Join({spsA, pps1, idr, spsA, pps1, idr, spsB, pps1, idr, spsB, pps2, idr, spsB, pps2, idr});
    CParserFeed feed(false);
    feed.Add(stream.data(), stream.size());
    feed.End();
    const std::size_t nIdrGiven = CParserFeed::kSliceHeadBytes;
    const std::vector<std::pair<int, std::size_t>> expected = {
        {7, 4}, {8, 4}, {5, nIdrGiven}, {7, 4}, {9, 2}, {5, nIdrGiven}, {7, 4}, {8, 4}, {5, nIdrGiven},
        {7, 4}, {8, 4}, {5, nIdrGiven}, {7, 4}, {9, 2}, {5, nIdrGiven}};
    EXPECT_EQ(GivenUnits(feed), expected);
    const std::int64_t nGroup = static_cast<std::int64_t>(spsA.size() + pps1.size() + idr.size());
    const std::int64_t nGivenGroup = 3 * 3 + 4 + 4 + static_cast<std::int64_t>(nIdrGiven);
    EXPECT_EQ(feed.StreamOffset(0), 0);
    EXPECT_EQ(feed.StreamOffset(nGivenGroup), nGroup);                            // the second SPS
    EXPECT_EQ(feed.StreamOffset(nGivenGroup + 7), nGroup + 7);                    // the PPS given as a delimiter
    EXPECT_EQ(feed.StreamOffset(nGivenGroup + 7 + 5), nGroup + 7 + 7);            // the slice after it
    EXPECT_EQ(feed.StreamOffset(feed.GivenBytes() - 0), static_cast<std::int64_t>(stream.size())); // the end
}

} // namespace
