// Field pictures joined into frames: which fields pair, and what the joined
// frame carries.
#include "convert/video/field_pairing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One access unit as the parser gives it: 'T' top field, 'B' bottom field,
// 'F' frame picture; lower case when it is an IDR picture; '+' after it when
// the parser finds it of the other parity and the same frame_num as the
// field before.
std::vector<AccessUnit> Units(const std::string& strUnits)
{
    std::vector<AccessUnit> units;
    for (char c : strUnits) {
        if (c == '+') {
            units.back().bMatchesLastField = true;
            continue;
        }
        AccessUnit unit;
        unit.packet.reset(av_packet_alloc());
        av_new_packet(unit.packet.get(), 1);
        unit.packet->data[0] = static_cast<std::uint8_t>(units.size());
        unit.nPictureOrder = static_cast<int>(units.size());
        const char upper = static_cast<char>(std::toupper(c));
        unit.structure = upper == 'T'   ? PictureStructure::kTopField
                         : upper == 'B' ? PictureStructure::kBottomField
                                        : PictureStructure::kFrame;
        unit.bResetsOrder = unit.bKey = c != upper;
        units.push_back(std::move(unit));
    }
    return units;
}

// Per frame: the access units it holds (their numbers), e.g. "01 2 34".
class CFrames : public IAccessUnitSink {
public:
    int OnAccessUnit(AccessUnit& unit) override
    {
        std::string strFrame;
        for (int i = 0; i < unit.packet->size; ++i)
            strFrame += static_cast<char>('0' + unit.packet->data[i]);
        EXPECT_EQ(static_cast<std::size_t>(unit.nFields), unit.structure == PictureStructure::kFrame ? 0u : strFrame.size());
        EXPECT_EQ(unit.nPictureOrder, strFrame[0] - '0') << "shown at the first field's order";
        strFrames += (strFrames.empty() ? "" : " ") + strFrame;
        bKeys.push_back(unit.bKey);
        return 0;
    }
    std::string strFrames;
    std::vector<bool> bKeys;
};

TEST(FieldPairingTest, PairsTheTwoFieldsOfAFrame)
{
    const struct {
        const char* szUnits;
        const char* szFrames;
    } cases[] = {
        {"TB+TB+", "01 23"},        // top field first
        {"BT+BT+", "01 23"},        // bottom field first
        {"tB+TB+FF", "01 23 4 5"},  // an IDR first field; frame pictures after
        {"TB+FBT+", "01 2 34"},     // mixed: a frame between pairs
        {"TT", "0 1"},              // the same parity
        {"TB", "0 1"},              // another frame_num
        {"TFB", "0 1 2"},           // a frame picture between two fields
        {"Tb+", "0 1"},             // an IDR field after a field that is none
        {"TB+B", "01 2"},           // a field without its partner at the end
        {"TB+B+T+", "01 23"},       // the parser compares with the field before only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szUnits);
        CFrames frames;
        CFieldPairing pairing(frames);
        for (AccessUnit& unit : Units(c.szUnits))
            ASSERT_EQ(pairing.OnAccessUnit(unit), 0);
        ASSERT_EQ(pairing.Flush(), 0);
        EXPECT_EQ(frames.strFrames, c.szFrames);
    }
}

TEST(FieldPairingTest, CountsPairsByTheirFirstField)
{
    CFrames frames;
    CFieldPairing pairing(frames);
    for (AccessUnit& unit : Units("tB+BT+FTB+T"))
        ASSERT_EQ(pairing.OnAccessUnit(unit), 0);
    ASSERT_EQ(pairing.Flush(), 0);
    EXPECT_EQ(pairing.FieldPairs(), 3);
    EXPECT_EQ(pairing.PairsTopFirst(), 2);
    EXPECT_EQ(pairing.LoneFields(), 1);
    EXPECT_EQ(pairing.FramePictures(), 1);
    EXPECT_EQ(frames.bKeys, (std::vector<bool>{true, false, false, false, false})) << "the first field's";
}

} // namespace
