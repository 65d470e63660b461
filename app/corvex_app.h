#pragma once
// CCorvexApp: the application. It shows the main window modally and ends
// the program when the window closes.
#include "platform/message_map.h"
#include "platform/win_app.h"

class CCorvexApp : public CWinApp {
public:
    CCorvexApp();
    ~CCorvexApp() override;

    bool InitInstance() override;
};
