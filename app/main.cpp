// Corvex: the desktop program.
#include "app/corvex_app.h"
#include "app/corvex_dlg.h"

// The one application object.
CCorvexApp theApp;

int main(int argc, char** argv)
{
    CCorvexDlg::g_strStartupRecordingPath = StartupRecordingFromArguments(argc, argv);
    return RunWinApp(argc, argv);
}
