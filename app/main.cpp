// Corvex: the desktop program.
#include "app/corvex_app.h"
#include "app/corvex_dlg.h"

#include <string>

// The one application object.
CCorvexApp theApp;

namespace {

// A desktop that opens a recording with Corvex passes its path as the only
// argument (Exec=Corvex %f); anything else is left to the platform.
std::string RecordingFromArguments(int argc, char** argv)
{
    if (argc == 2 && argv[1][0] != '-' && argv[1][0] != '\0')
        return argv[1];
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    CCorvexDlg::g_strStartupRecordingPath = RecordingFromArguments(argc, argv);
    return RunWinApp(argc, argv);
}
