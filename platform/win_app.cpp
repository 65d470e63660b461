/*
 * Holds the application object's pointer and drives its life from start to exit. The constructor
 * registers the object; RunWinApp creates the QApplication, finds the object and calls
 * InitInstance, and Run stays in Qt's event loop until it ends. The object must therefore exist
 * before RunWinApp, which otherwise returns 1.
 */
#include "platform/win_app.h"

#include <filesystem>

#include <QApplication>

#include "platform/icon_registry.h"

namespace {

CWinApp*& TheApp()
{
    // A local static is ready even when a static CWinApp in another source file is constructed
    // first.
    static CWinApp* pApp = nullptr;
    return pApp;
}

std::string RunningProgramPath()
{
    std::error_code error;
    const std::filesystem::path programPath = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : programPath.string();
}

} // namespace

CWinApp::CWinApp(const char* lpszAppName) : m_strAppName(lpszAppName != nullptr ? lpszAppName : "")
{
    TheApp() = this;
}

CWinApp::~CWinApp()
{
    if (TheApp() == this)
        TheApp() = nullptr;
}

bool CWinApp::InitInstance() { return true; }

int CWinApp::Run()
{
    const int nExitCode = QApplication::exec();
    ExitInstance();
    return nExitCode;
}

int CWinApp::ExitInstance() { return 0; }

const std::string& CWinApp::GetAppName() const
{
    // Worked out on the first request and then kept; an unreadable link gives an empty name, which
    // is tried again next time.
    if (m_strAppName.empty())
        m_strAppName = ProgramNameFromPath(RunningProgramPath());
    return m_strAppName;
}

HICON CWinApp::LoadIcon(UINT nIDResource) const { return FindIconResource(nIDResource); }

CWinApp* AfxGetApp() { return TheApp(); }

CWnd* AfxGetMainWnd() { return TheApp() != nullptr ? TheApp()->m_pMainWnd : nullptr; }

std::string AfxGetAppName()
{
    return TheApp() != nullptr ? TheApp()->GetAppName() : ProgramNameFromPath(RunningProgramPath());
}

std::string ProgramNameFromPath(const std::string& strProgramPath)
{
    return std::filesystem::path(strProgramPath).stem().string();
}

std::vector<std::string> ProgramArguments()
{
    std::vector<std::string> arguments;
    if (QCoreApplication::instance() == nullptr)
        return arguments;
    const QStringList all = QCoreApplication::arguments();
    for (qsizetype n = 1; n < all.size(); ++n)
        arguments.push_back(all[n].toStdString());
    return arguments;
}

int RunWinApp(int argc, char** argv)
{
    QApplication application(argc, argv);
    CWinApp* pApp = AfxGetApp();
    if (pApp == nullptr)
        return 1;
    QApplication::setApplicationName(QString::fromStdString(pApp->GetAppName()));
    if (pApp->InitInstance())
        return pApp->Run();
    // Run calls ExitInstance itself and drops its result; here that result becomes the exit code.
    return pApp->ExitInstance();
}
