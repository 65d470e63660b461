#pragma once
// Basic types and constants of the window layer.
//
// How to use the layer (platform/, on Qt 6 Widgets; no Qt header is needed by its users):
//  - Application: derive from CWinApp, override InitInstance, keep one static object, and call
//    RunWinApp(argc, argv) from main(). The application's name is the program's file name
//    without its extension unless a name is given to the CWinApp constructor.
//  - Dialogs: derive from CDialog, pass the template number (res/dialogs/<n>.json) to the base,
//    bind members in DoDataExchange with DDX_Control, add DECLARE_MESSAGE_MAP() to the class and
//    a BEGIN_MESSAGE_MAP(CMyDlg, CDialog) ... END_MESSAGE_MAP() block with ON_BN_CLICKED(id, &CMyDlg::OnX),
//    ON_WM_SYSCOMMAND(), ON_WM_PAINT(), ON_WM_QUERYDRAGICON(), ON_WM_DROPFILES(), ON_WM_TIMER().
//    DoModal() runs the dialog; Create() builds it without a modal loop (tests).
//  - Windows: CWnd (texts, fonts, children walk, visibility), CEdit and CButton for bound members,
//    CFont::CreatePointFont, CMenu for the system menu (the dialog's context menu here).
//  - Person-facing prompts: CWnd::MessageBox / AfxMessageBox, CFileDialog, BrowseForFolder; tests
//    replace all of them at once with SetUserPrompts (user_prompts.h).
//  - Dropped files: ON_WM_DROPFILES hands an HDROP; read it with DragQueryFile, release with DragFinish.
#include <cstdint>
#include <memory>

class QWidget;
class QFont;
class QIcon;
struct CDropFiles;

using UINT = unsigned int;
using DWORD = std::uint32_t;
using UINT_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;
using LPARAM = std::intptr_t;

// A window is its Qt widget.
using HWND = QWidget*;
// A font handle is shared by every window that shows it, so a font stays valid while
// any window still shows it, whatever happens to the CFont object that created it.
using HFONT = std::shared_ptr<const QFont>;
// Icons live in the icon registry until the process ends.
using HICON = const QIcon*;
using HCURSOR = HICON;
using HDROP = CDropFiles*;

// Dialog results and the standard command numbers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
// The number of a control that has none (static texts of a template).
inline constexpr int IDC_STATIC = -1;

// GetWindow relations.
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_CHILD = 5;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;

// Menu item kinds for CMenu::AppendMenu.
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_SEPARATOR = 0x0800;

// System commands: the number in OnSysCommand (low four bits are free for the system).
inline constexpr UINT SC_CLOSE = 0xF060;

// Open/save chooser flags (CFileDialog).
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

// GetSystemMetrics indices.
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
int GetSystemMetrics(int nIndex);

struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const CRect&) const = default;
};
