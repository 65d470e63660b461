#include "app/corvex_app.h"

#include "app/command_line.h"
#include "app/corvex_dlg.h"
#include "app/corvex_resources.h"

// No name is given to the base: the application's name, the caption of the
// job's message boxes, is the program's file name ("Corvex").
CCorvexApp::CCorvexApp() = default;

CCorvexApp::~CCorvexApp() = default;

bool CCorvexApp::InitInstance()
{
    // Qt registers its control classes itself; there is no common-control
    // registration to make.
    CWinApp::InitInstance();
    // Embedded-control hosting has no counterpart: the dialogs hold only
    // the layer's own controls.
    // No settings key is set: the program keeps no settings beyond its
    // option file.

    // The icon's pictures are compiled into the program rather than held in
    // a resource section, so they are made known before the dialog loads them.
    RegisterCorvexResources();

    // The file the desktop started the program for (Exec=Corvex %f), the
    // last of several.
    CCorvexDlg::g_strStartupRecordingPath = StartupRecordingFromArguments(ProgramArguments());
    CCorvexDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr; // the dialog ends with this function
    return false;
}
