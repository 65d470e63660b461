#pragma once
// CWinApp: the application object. Keep exactly one, as a static object, and call RunWinApp from main().
#include <string>
#include <vector>

#include "platform/platform_types.h"

class CWnd;

class CWinApp {
public:
    // Without a name, the application's name is the program's file name without its extension.
    explicit CWinApp(const char* lpszAppName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // true enters the application's own event loop (Run); false ends the program.
    virtual bool InitInstance();
    virtual int Run();
    virtual int ExitInstance();

    const std::string& GetAppName() const;
    // An icon resource registered with RegisterIconResource; nullptr when there is none.
    HICON LoadIcon(UINT nIDResource) const;

    CWnd* m_pMainWnd = nullptr;

private:
    mutable std::string m_strAppName;
};

CWinApp* AfxGetApp();
// The application's main window, else nullptr.
CWnd* AfxGetMainWnd();
// The program's name for message-box captions: the application's name, or the program's file
// name without its extension when there is no application object.
std::string AfxGetAppName();
// "Corvex" for ".../Corvex", ".../Corvex.exe": the file name without its (last) extension.
std::string ProgramNameFromPath(const std::string& strProgramPath);

// The program's arguments after its name, less those the platform took for itself (-platform,
// -display, ...); empty before RunWinApp has started the platform.
std::vector<std::string> ProgramArguments();

// Starts the platform (Qt application object), then the application: InitInstance, and Run when
// it asks for it, then ExitInstance. Returns the process's exit code.
int RunWinApp(int argc, char** argv);
