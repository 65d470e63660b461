#pragma once
// CAboutDlg: the about box (template 100), opened from the main window's
// system menu. It shows its template's texts as they stand, untranslated.
#include "platform/dialog.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
    ~CAboutDlg() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    DECLARE_MESSAGE_MAP()
};
