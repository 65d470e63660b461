#include "app/about_dlg.h"

#include "app/resource.h"

CAboutDlg::CAboutDlg()
    : CDialog(IDD_ABOUT)
{
}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
}

// OK, Esc and the close box end the box through the base dialog.
BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
END_MESSAGE_MAP()
