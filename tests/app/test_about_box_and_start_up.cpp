// The about box from the system menu, and the program's start: the main
// window shown modally until it is closed.
#include "tests/app/app_test_support.h"

#include "app/command_line.h"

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

// The recording to open: the last file argument, as a drop of several files
// gives; options are not files, except after "--".
TEST(StartUp, LastFileArgumentIsTheRecordingToOpen)
{
    const struct {
        std::vector<std::string> args;
        std::string strRecording;
    } cases[] = {
        {{}, ""},
        {{"/media/cam/front door.h264"}, "/media/cam/front door.h264"},
        {{"rec.h265"}, "rec.h265"},
        {{""}, ""},
        {{"a.h264", "b.h264"}, "b.h264"},
        {{"a.h264", "b.h264", "c d.h265"}, "c d.h265"},
        {{"a.h264", "--unknown"}, "a.h264"},
        {{"--", "-odd name.h264"}, "-odd name.h264"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StartupRecordingFromArguments(c.args), c.strRecording) << c.args.size() << " arguments";
}

// --help and --version answer (the first of them), whatever else is given;
// without them the window opens.
TEST(StartUp, HelpAndVersionAnswerWithoutTheWindow)
{
    EXPECT_EQ(InfoOptionText({}), std::nullopt);
    EXPECT_EQ(InfoOptionText({"a.h264", "b.h264"}), std::nullopt);
    EXPECT_EQ(InfoOptionText({"--", "--help"}), std::nullopt);
    EXPECT_EQ(InfoOptionText({"--version"}), std::string("Corvex ") + CORVEX_VERSION + "\n");
    EXPECT_EQ(InfoOptionText({"a.h264", "--version", "--help"}), std::string("Corvex ") + CORVEX_VERSION + "\n");
    const std::optional<std::string> strHelp = InfoOptionText({"--help", "--version"});
    ASSERT_TRUE(strHelp.has_value());
    EXPECT_EQ(strHelp->rfind("Usage: Corvex [FILE...]\n", 0), 0u) << *strHelp;
    for (const char* szOption : {"--help", "--version"})
        EXPECT_NE(strHelp->find(szOption), std::string::npos) << szOption;
}
