// The main window as it opens: its texts in each language, the about entry
// of its system menu, its icons, the hidden audio controls, and where the
// icon goes while it is minimised.
#include "tests/app/app_test_support.h"

#include <algorithm>

#include <QAccessible>
#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <QSize>

#include "app/resource.h"
#include "lang/multi_language.h"
#include "lang/window_translation.h"
#include "platform/icon_registry.h"
#include "platform/menu.h"

using namespace corvex_app_test;

namespace {

struct ChildText {
    int nId; // IDC_STATIC for the labels, told apart by their place
    std::string strText;
    bool bVisible;
};

// The window's direct children in template order with their texts.
std::vector<ChildText> ChildTexts(CWnd& wnd)
{
    std::vector<ChildText> children;
    for (CWnd* pChild = wnd.GetWindow(GW_CHILD); pChild != nullptr; pChild = pChild->GetNextWindow()) {
        std::string strText;
        pChild->GetWindowText(strText);
        children.push_back({pChild->GetDlgCtrlID(), strText, pChild->IsWindowVisible()});
    }
    return children;
}

void ExpectChildren(CWnd& wnd, const std::vector<ChildText>& expected)
{
    const std::vector<ChildText> actual = ChildTexts(wnd);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t n = 0; n < expected.size(); ++n) {
        SCOPED_TRACE("child " + std::to_string(n + 1));
        EXPECT_EQ(actual[n].nId, expected[n].nId);
        EXPECT_EQ(actual[n].strText, expected[n].strText);
        EXPECT_EQ(actual[n].bVisible, expected[n].bVisible);
    }
}

std::string Title(CWnd& wnd)
{
    std::string strTitle;
    wnd.GetWindowText(strTitle);
    return strTitle;
}

} // namespace

class MainWindowTexts : public MainWindowTest {};

// Without a language file every text is its key's name part; the boxes and
// the status line stay empty, and the hidden controls exist but are hidden.
TEST_F(MainWindowTexts, OptionValueWithoutLanguageFileShowsKeyNames)
{
    OpenMainWindow(3);
    EXPECT_EQ(Title(*pDlg), "Title");
    ExpectChildren(*pDlg, {
                              {IDC_VIDEO_PATH, "", true},
                              {IDC_STATIC, "VideoPath", true},
                              {IDC_START, "Start", true},
                              {IDC_CHOOSE_VIDEO, "Choice", true},
                              {IDC_OUT_PATH, "", true},
                              {IDC_STATIC, "OutPath", true},
                              {IDC_CHOOSE_PATH, "Path", true},
                              {IDC_AUDIO_PATH, "", false},
                              {IDC_STATIC, "AudioPATH", false},
                              {IDC_CHOOSE_AUDIO, "Choice", false},
                              {IDC_STATUS, "", true},
                          });
    // No language asks for the replacement font here.
    EXPECT_EQ(CWindowTranslation::g_pLangFont, nullptr);
}

// The texts come from the language file the option selects; keys missing
// from it fall back to their names.
TEST_F(MainWindowTexts, LanguageFileOfTheOptionGivesTheTexts)
{
    const struct {
        int nLanguage;
        const char* szFile;
    } cases[] = {{0, "TradChinese.lang"}, {1, "SimpChinese.lang"}, {2, "English.lang"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szFile);
        const std::string strTitle = "T-" + std::to_string(c.nLanguage);
        OpenMainWindow(c.nLanguage, {{c.szFile, "Vantrel.Title=" + strTitle + "\nVantrel.Start=Go\nVantrel.Path=Folder...\n"}});
        EXPECT_EQ(Title(*pDlg), strTitle);
        EXPECT_EQ(ControlText(IDC_START), "Go");
        EXPECT_EQ(ControlText(IDC_CHOOSE_PATH), "Folder...");
        EXPECT_EQ(ControlText(IDC_CHOOSE_VIDEO), "Choice");
        TearDown();
        SetUp();
    }
}

// The program's own language files give every window text a text of their
// own, in each of the three languages (English keeps "Start" as it is).
TEST_F(MainWindowTexts, ProgramLanguageFilesTranslateEveryWindowText)
{
    // Qt's own texts (here the OK button of a message box) in the same language.
    const char* szQtOk[] = {"確定", "确定", "OK"};
    for (int nLanguage : {0, 1, 2}) {
        std::vector<std::string> fallbacks = {"Title", "VideoPath", "Choice", "OutPath", "Path", "AudioPATH"};
        if (nLanguage != 2)
            fallbacks.push_back("Start");
        SCOPED_TRACE("language " + std::to_string(nLanguage));
        OpenMainWindowWithProgramLanguageFiles(nLanguage);
        std::vector<std::string> texts = {Title(*pDlg)};
        for (const ChildText& child : ChildTexts(*pDlg))
            if (child.nId != IDC_VIDEO_PATH && child.nId != IDC_OUT_PATH && child.nId != IDC_AUDIO_PATH &&
                child.nId != IDC_STATUS)
                texts.push_back(child.strText);
        ASSERT_EQ(texts.size(), 8u);
        for (const std::string& strText : texts) {
            EXPECT_FALSE(strText.empty());
            EXPECT_EQ(std::find(fallbacks.begin(), fallbacks.end(), strText), fallbacks.end()) << strText;
        }
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK").toStdString(), szQtOk[nLanguage]);
        TearDown();
        SetUp();
    }
}

// A desktop that opens a recording with the program hands its path over.
TEST_F(MainWindowTexts, StartupRecordingFillsTheRecordingBox)
{
    CCorvexDlg::g_strStartupRecordingPath = "/media/cam 1/rec.h265";
    OpenMainWindow(3);
    CCorvexDlg::g_strStartupRecordingPath.clear();
    EXPECT_EQ(ControlText(IDC_VIDEO_PATH), "/media/cam 1/rec.h265");
}

// Each box is named, for a screen reader, by the label on its row (its
// buddy), in the window's language; each button by its own text.
TEST_F(MainWindowTexts, EveryControlHasAnAccessibleNameFromItsLabel)
{
    for (int nLanguage : {0, 1, 2}) {
        SCOPED_TRACE(nLanguage);
        if (pDlg)
            pDlg->DestroyWindow();
        pFolder.reset();
        OpenMainWindowWithProgramLanguageFiles(nLanguage);
        const struct {
            int nId;
            const char* szKey;
        } controls[] = {
            {IDC_VIDEO_PATH, "Vantrel.VideoPath"}, {IDC_OUT_PATH, "Vantrel.OutPath"},
            {IDC_AUDIO_PATH, "Vantrel.AudioPATH"}, {IDC_START, "Vantrel.Start"},
            {IDC_CHOOSE_VIDEO, "Vantrel.Choice"},  {IDC_CHOOSE_PATH, "Vantrel.Path"},
        };
        for (const auto& control : controls) {
            SCOPED_TRACE(control.nId);
            QAccessibleInterface* pAccessible = QAccessible::queryAccessibleInterface(pDlg->GetDlgItem(control.nId)->GetSafeHwnd());
            ASSERT_NE(pAccessible, nullptr);
            EXPECT_EQ(pAccessible->text(QAccessible::Name).toStdString(), CMultiLanguage::LoadLangString(control.szKey));
        }
    }
}

class MainWindowFrame : public MainWindowTest {};

TEST_F(MainWindowFrame, SystemMenuEndsWithSeparatorAndAboutEntry)
{
    OpenMainWindow(3);
    CMenu* pSysMenu = pDlg->GetSystemMenu(false);
    ASSERT_NE(pSysMenu, nullptr);
    const int nCount = pSysMenu->GetMenuItemCount();
    ASSERT_GE(nCount, 2);
    EXPECT_EQ(pSysMenu->GetMenuItemID(nCount - 2), 0u); // the separator
    EXPECT_EQ(pSysMenu->GetMenuItemID(nCount - 1), IDM_ABOUT);
    EXPECT_EQ(pSysMenu->GetMenuString(nCount - 1), "关于 Corvex(&A)...");
}

// Icon 128 in its sizes is the window's big and small icon and the icon to
// drag.
TEST_F(MainWindowFrame, IconIsTheProgramIconInItsSizes)
{
    OpenMainWindow(3);
    const HICON hIcon = FindIconResource(IDI_MAIN);
    ASSERT_NE(hIcon, nullptr);
    const QList<QSize> sizes = hIcon->availableSizes();
    for (int nSize : {16, 32, 48, 64, 128, 256})
        EXPECT_TRUE(sizes.contains(QSize(nSize, nSize))) << nSize;
    EXPECT_EQ(pDlg->GetIcon(true), hIcon);
    EXPECT_EQ(pDlg->GetIcon(false), hIcon);
    EXPECT_EQ(pDlg->DispatchQueryDragIcon(), hIcon);
}

// While minimised the window paints its icon centred in the client area;
// otherwise the spot shows the window's own face.
TEST_F(MainWindowFrame, MinimisedWindowPaintsItsIconInTheMiddle)
{
    OpenMainWindow(3);
    QWidget* pWindow = pDlg->GetSafeHwnd();
    CRect rectClient;
    pDlg->GetClientRect(&rectClient);
    const int nIconSize = GetSystemMetrics(SM_CXICON);
    const IconPosition position = MinimizedIconPosition(rectClient, nIconSize, GetSystemMetrics(SM_CYICON));
    const QImage icon = FindIconResource(IDI_MAIN)->pixmap(nIconSize, nIconSize).toImage();
    // A point on the icon's blue tile, left of its play mark, and one on the mark.
    const QPoint tile(nIconSize * 5 / 48, nIconSize / 2);
    const QPoint mark(nIconSize * 14 / 48, nIconSize / 2);
    ASSERT_EQ(icon.pixelColor(tile).alpha(), 255);
    ASSERT_NE(icon.pixelColor(tile), icon.pixelColor(mark));

    const QImage normal = pWindow->grab().toImage();
    EXPECT_NE(normal.pixelColor(position.x + tile.x(), position.y + tile.y()), icon.pixelColor(tile));

    pWindow->showMinimized();
    ProcessPendingEvents();
    ASSERT_TRUE(pDlg->IsIconic());
    const QImage minimised = pWindow->grab().toImage();
    for (const QPoint& point : {tile, mark})
        EXPECT_EQ(minimised.pixelColor(position.x + point.x(), position.y + point.y()), icon.pixelColor(point))
            << point.x() << "," << point.y();
}

TEST(MinimizedIconPosition, CentresTheIconRoundingTowardZero)
{
    const struct {
        CRect rectClient;
        int nIconWidth, nIconHeight;
        IconPosition expected;
    } cases[] = {
        {{0, 0, 300, 123}, 32, 32, {134, 46}},
        {{0, 0, 32, 32}, 32, 32, {0, 0}},
        {{0, 0, 33, 34}, 32, 32, {1, 1}},    // (33-32+1)/2, (34-32+1)/2
        {{10, 20, 110, 70}, 16, 16, {42, 17}}, // the client size counts, not its origin
        {{0, 0, 16, 16}, 32, 32, {-7, -7}},  // (16-32+1)/2 = -15/2 rounds toward zero
        {{0, 0, 0, 0}, 48, 48, {-23, -23}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MinimizedIconPosition(c.rectClient, c.nIconWidth, c.nIconHeight), c.expected)
            << c.rectClient.Width() << "x" << c.rectClient.Height() << " icon " << c.nIconWidth;
}
