// Corvex: the desktop program.
#include "app/corvex_app.h"
#include "app/corvex_dlg.h"
#include "convert/support/log.h"

#include <cstdio>

// The one application object.
CCorvexApp theApp;

int main(int argc, char** argv)
{
    // The person reads the window; only errors go out, for whoever started the program.
    SetLogStream(stderr);
    SetLogLevel(LogLevel::kError);
    CCorvexDlg::g_strStartupRecordingPath = StartupRecordingFromArguments(argc, argv);
    return RunWinApp(argc, argv);
}
