#pragma once
// CWnd: a window object over one widget.
//
// A window reached through a member object that was bound to it (DDX_Control, Attach) is that
// object; any other window is reached through a temporary generic CWnd owned by the layer,
// valid until the window is destroyed. GetRuntimeClass() tells the two apart ("CEdit", "CWnd", ...).
#include <string>

#include "platform/message_map.h"
#include "platform/platform_types.h"

class CFont;
class CMenu;

struct CRuntimeClass {
    const char* m_lpszClassName;
};

class CWnd {
public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The object through which the window is reached: its bound object, else a temporary CWnd.
    static CWnd* FromHandle(HWND hWnd);
    // The bound object only, or nullptr.
    static CWnd* FromHandlePermanent(HWND hWnd);
    // Binds this object to the window (it then reaches the window, and the window reports
    // this object's class); the binding ends when the window is destroyed or on Detach.
    bool Attach(HWND hWnd);
    HWND Detach();

    virtual const CRuntimeClass* GetRuntimeClass() const;

    // Text: a dialog's title, a control's text (UTF-8).
    void GetWindowText(std::string& rString) const;
    void SetWindowText(const std::string& strText);
    int GetWindowTextLength() const;

    // Gives the window a font (the window keeps the font's handle, so the font lives on while the
    // window shows it). A CFont without a font gives the default font. Only this window changes:
    // its children keep the fonts they show.
    void SetFont(CFont* pFont, bool bRedraw = true);
    // The font handle the window was last given (the template font for template controls),
    // or an empty handle when it was never given one.
    HFONT GetFont() const;

    // Direct children in creation (template) order: GetWindow(GW_CHILD) is the first child,
    // GetNextWindow() / GetWindow(GW_HWNDNEXT) the next sibling; nullptr at the end.
    CWnd* GetWindow(UINT nCmd) const;
    CWnd* GetNextWindow(UINT nFlag = GW_HWNDNEXT) const;
    CWnd* GetParent() const;

    CWnd* GetDlgItem(int nID) const;
    int GetDlgCtrlID() const;
    void GetDlgItemText(int nID, std::string& rString) const;
    void SetDlgItemText(int nID, const std::string& strText);

    bool ShowWindow(int nCmdShow);
    bool IsWindowVisible() const;
    bool EnableWindow(bool bEnable = true);
    bool IsWindowEnabled() const;
    bool IsIconic() const;
    void GetClientRect(CRect* lpRect) const;
    // Repaints the window now, so a text set during a long run is seen before the run ends.
    void UpdateWindow();
    HICON SetIcon(HICON hIcon, bool bBigIcon);
    HICON GetIcon(bool bBigIcon) const;

    // The system menu, for changing; nullptr when the window has none. Here the system menu is
    // the window's context menu (right click): its commands arrive in OnSysCommand.
    virtual CMenu* GetSystemMenu(bool bRevert);

    // A message box owned by this window: the application's name as caption unless one is
    // given, an OK button only and no icon. Returns IDOK.
    int MessageBox(const std::string& strText, const char* lpszCaption = nullptr);

    // Timers call the ON_WM_TIMER handler with nIDEvent.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse);
    bool KillTimer(UINT_PTR nIDEvent);

    virtual bool DestroyWindow();

    // Event delivery to the message map (used by the layer's widgets and by tests that stand in
    // for the platform): the map's handler when there is one, otherwise the default handling.
    void DispatchClicked(int nControlId);
    void DispatchSysCommand(UINT nID, LPARAM lParam);
    void DispatchTimer(UINT_PTR nIDEvent);
    void DispatchDropFiles(HDROP hDropInfo);
    HCURSOR DispatchQueryDragIcon();
    void DispatchPaint();

protected:
    // Default handling of the events of the message map.
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnDropFiles(HDROP hDropInfo);
    void OnTimer(UINT_PTR nIDEvent);

    static const CMessageMap* GetThisMessageMap();
    virtual const CMessageMap* GetMessageMap() const;

private:
    const MessageMapEntry* FindEntry(MessageKind kind, int nId) const;
};
