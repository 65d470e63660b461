#pragma once
// What the tests of the desktop program share: the Qt application and the
// program's application object, a stand-in for the person in front of the
// window, a current folder with an option file of the test's choosing, and
// a main window built without a modal loop.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/corvex_app.h"
#include "app/corvex_dlg.h"
#include "platform/user_prompts.h"
#include "tests/support/test_support.h"

class QWidget;

namespace corvex_app_test {

// Makes the (offscreen) Qt application, the one application object and the
// icon resources, once per test program.
CCorvexApp& StartTestApplication();
// Lets Qt deliver what is pending (shows, paints).
void ProcessPendingEvents();
// Lets Qt deliver events until bDone() holds; fails the test when that takes
// more than a minute, so that a window that hangs ends the test.
void ProcessEventsUntil(const std::function<bool()>& bDone);
// A status text without the percentage after it ("CreateVideo 42%" ->
// "CreateVideo"), and a list of them with each run of repeats once.
std::string WithoutPercent(const std::string& strText);
std::vector<std::string> StagesOf(const std::vector<std::string>& texts);

// Answers the window's prompts instead of a person and remembers them.
class ScriptedPrompts : public IUserPrompts {
public:
    struct Message {
        std::string strCaption;
        std::string strText;
        std::string strStatusWhenShown; // the main window's status line at that moment
    };

    void ShowMessage(CWnd* pOwner, const std::string& strCaption, const std::string& strText) override;
    std::optional<std::string> ChooseFile(CWnd* pOwner, const FileChooserRequest& request) override;
    std::optional<std::string> ChooseFolder(CWnd* pOwner) override;

    std::vector<Message> messages;
    std::vector<FileChooserRequest> fileRequests;
    int nFolderRequests = 0;
    std::optional<std::string> fileAnswer;   // std::nullopt: the person cancels
    std::optional<std::string> folderAnswer; // std::nullopt: the person cancels
    CCorvexDlg* pWatchedDialog = nullptr;
};

// The current folder while a test runs: a fresh folder holding "option.ini"
// with the given "Language" value and the given language files
// ("English.lang" -> its [String] lines); the previous folder comes back at
// the end. bProgramLanguageFiles copies the program's own ones (res/Language)
// instead.
class CurrentFolder {
public:
    explicit CurrentFolder(int nLanguage,
                           const std::map<std::string, std::string>& languageFiles = {},
                           bool bProgramLanguageFiles = false);
    const std::filesystem::path& path() const { return m_folder.path(); }

private:
    corvex_test::TempDir m_folder;
    std::optional<corvex_test::ScopedCurrentFolder> m_inFolder;
};

// Records the status line's text at every paint of it, so a test sees what
// the person saw while the Start handler ran.
class StatusPaintRecorder {
public:
    explicit StatusPaintRecorder(CCorvexDlg& dlg);
    ~StatusPaintRecorder();
    // The painted texts, each run of repeats counted once.
    std::vector<std::string> PaintedTexts() const;

private:
    class Filter;
    std::unique_ptr<Filter> m_pFilter;
    QWidget* m_pStatus;
};

// The main window as the program shows it (Create and OnInitDialog), with
// prompts answered by the test.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Opens the main window in a current folder with this option value and
    // these language files.
    void OpenMainWindow(int nLanguage, const std::map<std::string, std::string>& languageFiles = {});
    // The same with a copy of the program's own language files (res/Language).
    void OpenMainWindowWithProgramLanguageFiles(int nLanguage);

    // Lets the window run until the conversion it runs has ended.
    void WaitForRunEnd();

    std::string ControlText(int nId) const;
    void SetControlText(int nId, const std::string& strText);
    void Click(int nId);

    ScriptedPrompts prompts;
    std::unique_ptr<CurrentFolder> pFolder;
    std::unique_ptr<CCorvexDlg> pDlg;

private:
    void CreateMainWindow();
};

} // namespace corvex_app_test
