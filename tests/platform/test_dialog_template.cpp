// Dialog templates: the program's templates as data, their parsing, and dialog units to pixels.
#include <cmath>

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/dialog.h"
#include "platform/dialog_template.h"
#include "platform/font.h"
#include "platform_test_support.h"

namespace {

// One expected row of a template's control list, holding just the fields ExpectControls compares.
// The rectangle is in dialog units and stores edges, not sizes, so the tables build it through At.
// Fields that have no column here, such as the border flag, have to be checked by the test itself.
struct ControlRow {
    ControlKind kind;
    int nId;
    const char* szText;
    CRect rect;
    bool bHidden;
    bool bTabStop;
    bool bGroup;
};

// Compares by position, so a control that is correct but stands in the wrong place still fails.
// That matters because several labels share IDC_STATIC and can't be told apart by number.
void ExpectControls(const DialogTemplate& dialogTemplate, const std::vector<ControlRow>& rows)
{
    // An ASSERT, because the loop reads the controls by row index and would run past the end of a
    // shorter list. It leaves this helper, not the calling test.
    ASSERT_EQ(dialogTemplate.controls.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The trace counts from 1, while the tests index the control list from 0: "control #5" is
        // controls[4].
        SCOPED_TRACE("control #" + std::to_string(i + 1));
        const ControlTemplate& control = dialogTemplate.controls[i];
        EXPECT_EQ(control.kind, rows[i].kind);
        EXPECT_EQ(control.nId, rows[i].nId);
        EXPECT_EQ(control.strText, rows[i].szText);
        EXPECT_EQ(control.rect, rows[i].rect);
        EXPECT_EQ(control.bHidden, rows[i].bHidden);
        EXPECT_EQ(control.bTabStop, rows[i].bTabStop);
        EXPECT_EQ(control.bGroup, rows[i].bGroup);
    }
}

// x, y, cx, cy as a rectangle.
constexpr CRect At(int x, int y, int cx, int cy) { return CRect{x, y, x + cx, y + cy}; }

TEST(DialogTemplates, MainWindowTemplateHoldsTheElevenControlsInTemplateOrder)
{
    // Templates are looked up by number. The pointer is asserted before use, since an unknown
    // number gives null.
    const DialogTemplate* pTemplate = FindDialogTemplate(102);
    ASSERT_NE(pTemplate, nullptr);
    EXPECT_EQ(pTemplate->strCaption, "Vantrel.Title");
    EXPECT_EQ(pTemplate->strFontFace, "宋体");
    EXPECT_EQ(pTemplate->nFontPoints, 9);
    EXPECT_EQ(pTemplate->rect, At(0, 0, 300, 123));
    // The flags are joined into one condition, so a failure says that some flag is wrong but not
    // which one.
    EXPECT_TRUE(pTemplate->bVisible && pTemplate->bCaption && pTemplate->bSysMenu && pTemplate->bModalFrame);
    EXPECT_FALSE(pTemplate->bMinimizeBox || pTemplate->bMaximizeBox || pTemplate->bResizable);
    EXPECT_TRUE(pTemplate->bAppWindow && pTemplate->bAcceptFiles);
    using enum ControlKind;
    // The three flags that end a row are hidden, tab stop and group, in that order. The audio row
    // (edit 1005, its label and button 1006) is the hidden one. The labels and the static control
    // 1009 begin a group and take no tab stop; the edit boxes and buttons are the reverse.
    ExpectControls(*pTemplate, {
        {Edit, 1000, "", At(50, 14, 169, 14), false, true, false},
        {Static, IDC_STATIC, "Vantrel.VideoPath", At(7, 15, 41, 17), false, false, true},
        {Button, 1001, "Vantrel.Start", At(243, 102, 50, 14), false, true, false},
        {Button, 1002, "Vantrel.Choice", At(243, 14, 50, 14), false, true, false},
        {Edit, 1003, "", At(50, 63, 169, 14), false, true, false},
        {Static, IDC_STATIC, "Vantrel.OutPath", At(7, 65, 41, 17), false, false, true},
        {Button, 1004, "Vantrel.Path", At(243, 63, 50, 14), false, true, false},
        {Edit, 1005, "", At(50, 33, 169, 14), true, true, false},
        {Static, IDC_STATIC, "Vantrel.AudioPATH", At(7, 35, 41, 17), true, false, true},
        {Button, 1006, "Vantrel.Choice", At(243, 33, 50, 14), true, true, false},
        {Static, 1009, "", At(74, 88, 151, 20), false, false, true},
    });
    // Indexes of the edit boxes 1000, 1003 and 1005 in the table above. Their border and scrolling
    // flags have no column in ControlRow.
    for (int nEdit : {0, 4, 7}) {
        EXPECT_TRUE(pTemplate->controls[nEdit].bBorder);
        EXPECT_TRUE(pTemplate->controls[nEdit].bAutoHScroll);
    }
}

TEST(DialogTemplates, AboutBoxTemplateKeepsItsOwnTexts)
{
    const DialogTemplate* pTemplate = FindDialogTemplate(100);
    ASSERT_NE(pTemplate, nullptr);
    EXPECT_EQ(pTemplate->strCaption, "关于 Corvex");
    EXPECT_EQ(pTemplate->rect, At(0, 0, 235, 55));
    EXPECT_TRUE(pTemplate->bCaption && pTemplate->bSysMenu && pTemplate->bModalFrame);
    EXPECT_FALSE(pTemplate->bAcceptFiles);
    // Stops the test on a wrong count, as the checks below read indexes 0 to 3 directly.
    ASSERT_EQ(pTemplate->controls.size(), 4u);
    EXPECT_EQ(pTemplate->controls[0].kind, ControlKind::Icon);
    // An icon names its picture in nIconId, apart from the control's own number in nId.
    EXPECT_EQ(pTemplate->controls[0].nIconId, 128);
    EXPECT_EQ(pTemplate->controls[0].rect, At(11, 17, 20, 20));
    EXPECT_EQ(pTemplate->controls[1].strText, "Corvex 1.0 版");
    EXPECT_TRUE(pTemplate->controls[1].bNoPrefix);
    EXPECT_EQ(pTemplate->controls[1].rect, At(40, 10, 119, 8));
    EXPECT_EQ(pTemplate->controls[2].rect, At(40, 25, 119, 8));
    // This text need only be present, so its wording can change without touching the test.
    EXPECT_FALSE(pTemplate->controls[2].strText.empty());
    EXPECT_EQ(pTemplate->controls[3].kind, ControlKind::DefaultButton);
    EXPECT_EQ(pTemplate->controls[3].nId, IDOK);
    EXPECT_EQ(pTemplate->controls[3].strText, "确定");
    EXPECT_EQ(pTemplate->controls[3].rect, At(178, 7, 50, 16));
    EXPECT_TRUE(pTemplate->controls[3].bTabStop && pTemplate->controls[3].bGroup);
}

TEST(DialogTemplates, MalformedTemplateTextsAreRefused)
{
    // The caption is absent here, and the control has no number, text or flags, so the parser has
    // to accept a template without them.
    const std::string strGood = R"({"id": 7, "font": {"face": "Arial", "points": 9}, "position": [0, 0], "size": [10, 10],
                                    "controls": [{"kind": "edit", "position": [1, 2], "size": [3, 4]}]})";
    // Without this check, a parser that refused everything would pass the loop below.
    ASSERT_TRUE(ParseDialogTemplate(strGood).has_value());
    // The rows cover broken syntax, missing required entries of the template, faults inside a
    // single control, and a value of the wrong type. One bad control is enough to refuse the whole
    // template.
    const struct {
        const char* szCase;
        std::string strJson;
    } cases[] = {
        {"not JSON", "{\"id\": 7,"},
        {"no number", R"({"font": {"face": "Arial", "points": 9}, "position": [0, 0], "size": [10, 10]})"},
        {"no font", R"({"id": 7, "position": [0, 0], "size": [10, 10]})"},
        {"no size", R"({"id": 7, "font": {"face": "Arial", "points": 9}, "position": [0, 0]})"},
        {"unknown control kind", R"({"id": 7, "font": {"face": "Arial", "points": 9}, "position": [0, 0], "size": [10, 10],
                                    "controls": [{"kind": "slider", "position": [1, 2], "size": [3, 4]}]})"},
        {"control without position", R"({"id": 7, "font": {"face": "Arial", "points": 9}, "position": [0, 0], "size": [10, 10],
                                    "controls": [{"kind": "edit", "size": [3, 4]}]})"},
        {"text that is a number", R"({"id": 7, "caption": 5, "font": {"face": "Arial", "points": 9}, "position": [0, 0], "size": [10, 10]})"},
    };
    // EXPECT rather than ASSERT, so one wrongly accepted text doesn't hide the rows after it;
    // szCase names the row that failed.
    for (const auto& testCase : cases)
        EXPECT_FALSE(ParseDialogTemplate(testCase.strJson).has_value()) << testCase.szCase;
}

TEST(DialogTemplates, MissingTemplateNumberIsNotFound) { EXPECT_EQ(FindDialogTemplate(4711), nullptr); }

// Across, pixels are units * average character width / 4; down, they are units * character height
// / 8. Position and size are rounded separately, not the edges. In the row with top 1 and height 3
// at base height 12, the top is 1.5 -> 2 and the height 4.5 -> 5, which puts the bottom at 7,
// whereas rounding the bottom edge of 4 units would give 6.
TEST(DialogUnits, QuarterCharacterWidthAcrossAndEighthHeightDownRoundedToNearest)
{
    const struct {
        CRect units;
        DialogBaseUnits base;
        CRect pixels;
    } cases[] = {
        {At(0, 0, 4, 8), {6, 13}, At(0, 0, 6, 13)},
        {At(50, 14, 169, 14), {6, 13}, At(75, 23, 254, 23)},    // 22.75 -> 23, 253.5 -> 254
        {At(7, 15, 41, 17), {7, 16}, At(12, 30, 72, 34)},       // 12.25 -> 12, 71.75 -> 72
        {At(1, 1, 2, 3), {6, 12}, At(2, 2, 3, 5)},              // 1.5 -> 2 (halves go up), 4.5 -> 5
        {At(300, 0, 0, 123), {8, 16}, At(600, 0, 0, 246)},
        {At(-2, -3, 4, 4), {6, 12}, At(-3, -5, 6, 6)},          // -3, -4.5 -> -5 (halves away from zero)
    };
    // On failure the units are printed as left,top widthxheight, the way the rows are written, and
    // not as the stored edges.
    for (const auto& testCase : cases)
        EXPECT_EQ(DialogUnitsToPixels(testCase.units, testCase.base), testCase.pixels)
            << testCase.units.left << "," << testCase.units.top << " " << testCase.units.Width() << "x"
            << testCase.units.Height();
}

// A monospaced font has one advance for every letter, so its average character width is known
// without the layer's own measuring.
TEST(DialogUnits, DialogBuiltWithAMonospacedFontIsLaidOutFromThatFontsMetrics)
{
    const char szFace[] = "DejaVu Sans Mono";
    QFont font(szFace);
    // A point is 1/72 inch, so 12 points on a 96 dpi screen give 12 * 96 / 72 = 16 pixels.
    font.setPixelSize(static_cast<int>(std::lround(ScreenDotsPerInchY() * 12 / 72.0)));
    // Qt quietly substitutes another font when a face is missing. QFontInfo describes the font
    // really used, so comparing its family shows whether the numbers below would belong to the
    // wanted face.
    if (!QFontInfo(font).fixedPitch() || QFontInfo(font).family() != szFace)
        GTEST_SKIP() << szFace << " is not installed";
    const QFontMetrics metrics(font);
    const int nCharWidth = metrics.horizontalAdvance(QLatin1Char('M'));
    // Checks the equal advance for both cases of the alphabet instead of trusting the fixed-pitch
    // flag. Once it holds, an average over these letters comes to nCharWidth however they are
    // weighted.
    for (char cLetter = 'A'; cLetter <= 'Z'; ++cLetter) {
        ASSERT_EQ(metrics.horizontalAdvance(QLatin1Char(cLetter)), nCharWidth);
        ASSERT_EQ(metrics.horizontalAdvance(QLatin1Char(static_cast<char>(cLetter + 'a' - 'A'))), nCharWidth);
    }
    const int nCharHeight = metrics.height();

    DialogTemplate dialogTemplate;
    // CDialog is given just this number, so the template has to be registered under it before the
    // dialog is created.
    dialogTemplate.nId = 9001;
    dialogTemplate.strFontFace = szFace;
    dialogTemplate.nFontPoints = 12;
    // 201 and 77 are odd, so unless the font's width is a multiple of 4 and its height a multiple
    // of 8, the pixel sizes need rounding and the test exercises it.
    dialogTemplate.rect = At(0, 0, 201, 77);
    dialogTemplate.controls = {platform_test::MakeControl(ControlKind::Edit, 11, "", At(13, 9, 75, 14)),
                               platform_test::MakeControl(ControlKind::Static, 12, "", At(3, 31, 41, 17))};
    RegisterDialogTemplate(dialogTemplate);
    CDialog dialog(9001);
    ASSERT_TRUE(dialog.Create());

    EXPECT_EQ(dialog.GetDialogBaseUnits().nAverageCharWidth, nCharWidth);
    EXPECT_EQ(dialog.GetDialogBaseUnits().nCharHeight, nCharHeight);
    // The same rounding as in the table of the previous test: with a character width of 10, 201
    // units are 502.5 and become 503 pixels.
    auto across = [&](int nUnits) { return static_cast<int>(std::lround(nUnits * nCharWidth / 4.0)); };
    auto down = [&](int nUnits) { return static_cast<int>(std::lround(nUnits * nCharHeight / 8.0)); };
    // A widget's width and height leave out the window frame, so the template's size is that of
    // the area inside it.
    EXPECT_EQ(dialog.m_hWnd->width(), across(201));
    EXPECT_EQ(dialog.m_hWnd->height(), down(77));
    // geometry() is relative to the parent widget, matching template positions counted from the
    // dialog's corner. QRect takes a width and height here, unlike CRect, which takes edges.
    const QRect edit = dialog.GetDlgItem(11)->m_hWnd->geometry();
    EXPECT_EQ(edit, QRect(across(13), down(9), across(75), down(14)));
    const QRect label = dialog.GetDlgItem(12)->m_hWnd->geometry();
    EXPECT_EQ(label, QRect(across(3), down(31), across(41), down(17)));
}

} // namespace
