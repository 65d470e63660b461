/*
 * Lets tests drive the real dialog in one process. The Qt application and theApp are made once and
 * shared, while each MainWindowTest case gets its own current folder, dialog and prompt answers.
 * The folder is entered before the dialog is created, and since no modal loop runs, the helpers
 * here pump Qt's events. TearDown removes the dialog before the folder.
 */
#include "tests/app/app_test_support.h"

#include <chrono>
#include <cstdlib>
#include <regex>

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include "app/corvex_resources.h"
#include "app/resource.h"

namespace fs = std::filesystem;

namespace corvex_app_test {

namespace {

// The program's one application object, here the test program's.
CCorvexApp theApp;

} // namespace

CCorvexApp& StartTestApplication()
{
    // QApplication refers to argc and argv for as long as it lives, so they are static, not
    // locals.
    static int argc = 1;
    static char szName[] = "corvex-app-test";
    static char* argv[] = {szName, nullptr};
    static QApplication* pApplication = [] {
        // Has to come before the constructor, which picks the platform. The final 0 keeps a value
        // already set in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    (void)pApplication;
    RegisterCorvexResources();
    return theApp;
}

void ProcessPendingEvents()
{
    // Handling an event can post further ones, so the later calls deliver what the first round
    // caused.
    QApplication::processEvents();
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

void ProcessEventsUntil(const std::function<bool()>& bDone)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!bDone()) {
        if (std::chrono::steady_clock::now() > deadline) {
            // Records the failure without ending the test: the caller carries on after the return.
            ADD_FAILURE() << "the window did not get there within a minute";
            return;
        }
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    ProcessPendingEvents();
}

std::string WithoutPercent(const std::string& strText)
{
    return std::regex_replace(strText, std::regex(" ?[0-9]+%$"), "");
}

std::vector<std::string> StagesOf(const std::vector<std::string>& texts)
{
    std::vector<std::string> stages;
    // Compares with the last kept stage alone, so a stage that comes back later is listed again:
    // "A 1%", "A 2%", "B", "A" gives A, B, A.
    for (const std::string& strText : texts)
        if (stages.empty() || stages.back() != WithoutPercent(strText))
            stages.push_back(WithoutPercent(strText));
    return stages;
}

void ScriptedPrompts::ShowMessage(CWnd*, const std::string& strCaption, const std::string& strText)
{
    std::string strStatus;
    // Read while the message is being shown, so a test can tell which status text stood behind it.
    // Without a watched dialog it stays empty.
    if (pWatchedDialog != nullptr)
        pWatchedDialog->GetDlgItemText(IDC_STATUS, strStatus);
    messages.push_back({strCaption, strText, strStatus});
}

std::optional<std::string> ScriptedPrompts::ChooseFile(CWnd*, const FileChooserRequest& request)
{
    fileRequests.push_back(request);
    return fileAnswer;
}

std::optional<std::string> ScriptedPrompts::ChooseFolder(CWnd*)
{
    ++nFolderRequests;
    return folderAnswer;
}

CurrentFolder::CurrentFolder(int nLanguage, const std::map<std::string, std::string>& languageFiles,
                             bool bProgramLanguageFiles)
{
    if (bProgramLanguageFiles)
        fs::copy(corvex_test::SourceDir() / "res" / "Language", m_folder / "Language", fs::copy_options::recursive);
    corvex_test::WriteFileText(m_folder / "option.ini", "[Option]\nLanguage=" + std::to_string(nLanguage) + "\n");
    if (!languageFiles.empty())
        fs::create_directories(m_folder / "Language");
    for (const auto& [strName, strLines] : languageFiles)
        corvex_test::WriteFileText(m_folder.path() / "Language" / strName, "[String]\n" + strLines);
    // Entered last, once the files are in place. As m_inFolder is declared after m_folder, it is
    // destroyed first, so the previous folder is back before the temporary one goes.
    m_inFolder.emplace(m_folder.path());
}

class StatusPaintRecorder::Filter : public QObject {
public:
    explicit Filter(CWnd* pStatus) : m_pStatus(pStatus) {}
    std::vector<std::string> texts;

protected:
    bool eventFilter(QObject*, QEvent* pEvent) override
    {
        // A filter runs before the widget handles the event, so this is the text about to be
        // painted. Returning false lets the paint go on.
        if (pEvent->type() == QEvent::Paint) {
            std::string strText;
            m_pStatus->GetWindowText(strText);
            if (texts.empty() || texts.back() != strText)
                texts.push_back(strText);
        }
        return false;
    }

private:
    CWnd* m_pStatus;
};

StatusPaintRecorder::StatusPaintRecorder(CCorvexDlg& dlg)
{
    CWnd* pStatus = dlg.GetDlgItem(IDC_STATUS);
    m_pStatus = pStatus->GetSafeHwnd();
    m_pFilter = std::make_unique<Filter>(pStatus);
    m_pStatus->installEventFilter(m_pFilter.get());
}

StatusPaintRecorder::~StatusPaintRecorder()
{
    // Uses the status widget itself, so the recorder has to be destroyed before the dialog's
    // window.
    m_pStatus->removeEventFilter(m_pFilter.get());
}

std::vector<std::string> StatusPaintRecorder::PaintedTexts() const
{
    return m_pFilter->texts;
}

void MainWindowTest::SetUp()
{
    StartTestApplication();
    SetUserPrompts(&prompts);
}

void MainWindowTest::TearDown()
{
    if (pDlg && pDlg->GetSafeHwnd() != nullptr)
        pDlg->DestroyWindow();
    pDlg.reset();
    // The application object outlives each test and would otherwise keep a pointer to the deleted
    // dialog.
    theApp.m_pMainWnd = nullptr;
    SetUserPrompts(nullptr);
    ProcessPendingEvents();
    pFolder.reset();
}

void MainWindowTest::OpenMainWindow(int nLanguage, const std::map<std::string, std::string>& languageFiles)
{
    pFolder = std::make_unique<CurrentFolder>(nLanguage, languageFiles);
    CreateMainWindow();
}

void MainWindowTest::OpenMainWindowWithProgramLanguageFiles(int nLanguage)
{
    pFolder = std::make_unique<CurrentFolder>(nLanguage, std::map<std::string, std::string>{}, true);
    CreateMainWindow();
}

void MainWindowTest::CreateMainWindow()
{
    pDlg = std::make_unique<CCorvexDlg>();
    // Set before Create, so that code running during creation already finds the main window and
    // the watched dialog.
    theApp.m_pMainWnd = pDlg.get();
    prompts.pWatchedDialog = pDlg.get();
    ASSERT_TRUE(pDlg->Create());
    ProcessPendingEvents();
}

void MainWindowTest::WaitForRunEnd()
{
    ProcessEventsUntil([this] { return !pDlg->IsConverting(); });
}

std::string MainWindowTest::ControlText(int nId) const
{
    std::string strText;
    pDlg->GetDlgItemText(nId, strText);
    return strText;
}

void MainWindowTest::SetControlText(int nId, const std::string& strText)
{
    pDlg->SetDlgItemText(nId, strText);
}

void MainWindowTest::Click(int nId)
{
    pDlg->DispatchClicked(nId);
}

} // namespace corvex_app_test
