#pragma once
// CCorvexApp: the application. It shows the main window modally and ends
// the program when the window closes. It routes no help command: the
// platform has no help system to hand one to.
#include <string>

#include "platform/win_app.h"

class CCorvexApp : public CWinApp {
public:
    CCorvexApp();
    ~CCorvexApp() override;

    bool InitInstance() override;
};

