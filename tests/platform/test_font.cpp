// Point-size fonts and font handles.
#include <QFont>
#include <QLabel>
#include <gtest/gtest.h>

#include "platform/font.h"
#include "platform/wnd.h"

namespace {

// An inch has 72 points, hence 720 tenths: 88 tenths at 96 dpi are 88 * 96 / 720 = 11.73, rounded
// to 12. The rows with exact results would show a formula that rounds up everything.
TEST(PointFont, CharacterHeightIsDotsPerInchTimesTenthsOver720Rounded)
{
    const struct {
        int nTenths;
        int nDotsPerInch;
        int nPixels;
    } cases[] = {
        {88, 96, 12},   // 11.73
        {88, 120, 15},  // 14.67
        {88, 144, 18},  // 17.6
        {88, 72, 9},    // 8.8
        {90, 96, 12},   // exactly 12
        {75, 96, 10},   // exactly 10
        {15, 96, 2},    // exactly 2
        {45, 96, 6},    // exactly 6
        {105, 96, 14},  // exactly 14
        {1, 360, 1},    // 0.5: halves go up
        {0, 96, 0},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(PointTenthsToPixelHeight(testCase.nTenths, testCase.nDotsPerInch), testCase.nPixels)
            << testCase.nTenths << " tenths at " << testCase.nDotsPerInch << " dpi";
}

TEST(PointFont, CreatedForTheScreenWithFaceHeightAndPlainAttributes)
{
    CFont font;
    ASSERT_TRUE(font.CreatePointFont(88, "Arial"));
    ASSERT_NE(font.m_hObject, nullptr);
    EXPECT_EQ(FontFaceName(font.m_hObject), "Arial");
    // The expected height goes through the function tested above, so this holds at whatever
    // resolution the screen has.
    EXPECT_EQ(FontPixelHeight(font.m_hObject), PointTenthsToPixelHeight(88, ScreenDotsPerInchY()));
    EXPECT_EQ(font.m_hObject->weight(), QFont::Normal);
    EXPECT_FALSE(font.m_hObject->italic());
    EXPECT_FALSE(font.m_hObject->underline());
}

TEST(PointFont, OffscreenScreenHas96DotsPerInchSo88TenthsAre12Pixels)
{
    // The fixed number below is right at 96 dpi only; on another screen the test is skipped, not
    // failed.
    if (ScreenDotsPerInchY() != 96)
        GTEST_SKIP() << "screen has " << ScreenDotsPerInchY() << " dpi";
    CFont font;
    font.CreatePointFont(88, "Arial");
    EXPECT_EQ(FontPixelHeight(font.m_hObject), 12);
}

// A window keeps showing a font after the CFont lets go of it or is destroyed.
TEST(PointFont, WindowsKeepTheirFontWhenTheFontObjectLetsGoOrGoesAway)
{
    QLabel first("a");
    QLabel second("b");
    // Held by pointer so that the CFont can be destroyed in the middle of the test while both
    // labels live on.
    auto pFont = std::make_unique<CFont>();
    pFont->CreatePointFont(88, "Arial");
    CWnd::FromHandle(&first)->SetFont(pFont.get());
    // Detach gives up the handle without ending the font, so the same CFont can create a second
    // one while the first label keeps the first.
    const HFONT hFirstFont = pFont->Detach();
    EXPECT_EQ(pFont->m_hObject, nullptr);
    pFont->CreatePointFont(120, "Courier");
    CWnd::FromHandle(&second)->SetFont(pFont.get());
    // Here the CFont still holds the second font, so this covers destruction, where the first
    // label covers Detach.
    pFont.reset();

    EXPECT_EQ(CWnd::FromHandle(&first)->GetFont(), hFirstFont);
    EXPECT_EQ(first.font().family(), "Arial");
    EXPECT_EQ(first.font().pixelSize(), FontPixelHeight(hFirstFont));
    EXPECT_EQ(FontFaceName(CWnd::FromHandle(&second)->GetFont()), "Courier");
    EXPECT_EQ(second.font().family(), "Courier");
}

TEST(PointFont, FontObjectWithoutFontGivesTheDefaultFont)
{
    QLabel label("a");
    CFont arial;
    arial.CreatePointFont(88, "Arial");
    CWnd::FromHandle(&label)->SetFont(&arial);
    // Never given a font, so its handle is null. Setting it acts as a reset: the label forgets
    // Arial and falls back to the family of a default QFont.
    CFont empty;
    CWnd::FromHandle(&label)->SetFont(&empty);
    EXPECT_EQ(CWnd::FromHandle(&label)->GetFont(), nullptr);
    EXPECT_EQ(label.font().family(), QFont().family());
}

} // namespace
