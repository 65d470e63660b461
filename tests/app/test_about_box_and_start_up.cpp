// The about box from the system menu, and the program's start: the main
// window shown modally until it is closed.
#include "tests/app/app_test_support.h"

#include <memory>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "app/resource.h"
#include "platform/win_app.h"

using namespace corvex_app_test;

namespace {

struct SeenWindow {
    bool bSeen = false;
    std::string strTitle;
    std::vector<std::string> texts; // direct children, in order
    bool bWasMainWindow = false;
};

// Arranges for the next modal window to be looked at and closed (Esc) as
// soon as it runs its loop. A call that opens no modal window leaves the
// record unseen.
std::shared_ptr<SeenWindow> CloseNextModalWindow()
{
    auto pSeen = std::make_shared<SeenWindow>();
    QTimer::singleShot(0, [pSeen] {
        QWidget* pModal = QApplication::activeModalWidget();
        if (pModal == nullptr)
            return;
        pSeen->bSeen = true;
        CWnd* pWnd = CWnd::FromHandle(pModal);
        pWnd->GetWindowText(pSeen->strTitle);
        for (CWnd* pChild = pWnd->GetWindow(GW_CHILD); pChild != nullptr; pChild = pChild->GetNextWindow()) {
            std::string strText;
            pChild->GetWindowText(strText);
            pSeen->texts.push_back(strText);
        }
        pSeen->bWasMainWindow = AfxGetMainWnd() != nullptr && AfxGetMainWnd()->GetSafeHwnd() == pModal;
        pWnd->DispatchClicked(IDCANCEL);
    });
    return pSeen;
}

const std::vector<std::string> kAboutTexts = {"", "Corvex 1.0 版", "版权所有 (C) 2026", "确定"};

} // namespace

class AboutBox : public MainWindowTest {};

// Every command 0x0010 to 0x001F opens the about box with its template's
// texts, untranslated whatever the language file says; neighbouring
// commands do not.
TEST_F(AboutBox, SystemCommandsOpenTheUntranslatedAboutBox)
{
    const std::map<std::string, std::string> languageFiles = {
        {"English.lang", "关于 Corvex=About\nCorvex 1.0 版=Version\n确定=OK\nVantrel.Title=Converter\n"}};
    for (int nLanguage : {2, 3}) {
        SCOPED_TRACE("language " + std::to_string(nLanguage));
        OpenMainWindow(nLanguage, languageFiles);
        const struct {
            UINT nCommand;
            bool bOpens;
        } cases[] = {{0x0010, true}, {0x0013, true}, {0x001F, true}, {0x0000, false}, {0x0020, false},
                     {0x0110, false}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.nCommand);
            const std::shared_ptr<SeenWindow> pSeen = CloseNextModalWindow();
            pDlg->DispatchSysCommand(c.nCommand, 0);
            ProcessPendingEvents();
            EXPECT_EQ(pSeen->bSeen, c.bOpens);
            if (!c.bOpens)
                continue;
            EXPECT_EQ(pSeen->strTitle, "关于 Corvex");
            EXPECT_EQ(pSeen->texts, kAboutTexts);
        }
        // The main window itself is translated as usual meanwhile.
        std::string strTitle;
        pDlg->GetWindowText(strTitle);
        EXPECT_EQ(strTitle, nLanguage == 2 ? "Converter" : "Title");
        TearDown();
        SetUp();
    }
}

// InitInstance shows the translated main window modally as the main window
// and returns false when it closes, so the program ends.
TEST(StartUp, InitInstanceRunsTheMainWindowAndEnds)
{
    CCorvexApp& app = StartTestApplication();
    ScriptedPrompts prompts;
    SetUserPrompts(&prompts);
    CurrentFolder folder(2, {{"English.lang", "Vantrel.Title=Corvex here\nVantrel.Start=Go\n"}});

    const std::shared_ptr<SeenWindow> pSeen = CloseNextModalWindow();
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(pSeen->bSeen);
    EXPECT_TRUE(pSeen->bWasMainWindow);
    EXPECT_EQ(pSeen->strTitle, "Corvex here");
    ASSERT_EQ(pSeen->texts.size(), 11u);
    EXPECT_EQ(pSeen->texts[2], "Go");
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    SetUserPrompts(nullptr);
}

// The desktop entry starts "Corvex <file>"; only that form names a recording.
TEST(StartUp, OnlyArgumentIsTheRecordingToOpen)
{
    const struct {
        std::vector<const char*> args;
        std::string strRecording;
    } cases[] = {
        {{"Corvex"}, ""},
        {{"Corvex", "/media/cam/front door.h264"}, "/media/cam/front door.h264"},
        {{"Corvex", "rec.h265"}, "rec.h265"},
        {{"Corvex", ""}, ""},
        {{"Corvex", "-platform"}, ""},
        {{"Corvex", "-platform", "offscreen"}, ""},
        {{"Corvex", "a.h264", "b.h264"}, ""},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = c.args;
        argv.push_back(nullptr);
        EXPECT_EQ(StartupRecordingFromArguments(static_cast<int>(c.args.size()), argv.data()), c.strRecording)
            << c.args.size() << " arguments";
    }
}
