#pragma once
// CDialog: a dialog built from a numbered template, run modally (DoModal) or built without a
// modal loop (Create). The widget exists from creation until the dialog ends; bound member
// objects are bound during that time only.
#include <memory>
#include <optional>

#include "platform/dialog_template.h"
#include "platform/wnd.h"

class CDialog;

struct CDataExchange {
    bool m_bSaveAndValidate;
    CDialog* m_pDlgWnd;
};

// Binds the dialog's control nIDC to the member object rControl (once per window).
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Builds the window, runs OnInitDialog, shows it and waits until it ends; IDOK, IDCANCEL or
    // the EndDialog value; -1 when the template does not exist.
    virtual INT_PTR DoModal();
    // Builds the window and runs OnInitDialog without a modal loop; shown when the template says
    // "visible". false when the template does not exist.
    bool Create(CWnd* pParentWnd = nullptr);
    void EndDialog(int nResult);
    bool DestroyWindow() override;

    // false: the bound controls are set up; true: their contents are read back.
    bool UpdateData(bool bSaveAndValidate = true);
    // Runs the data exchange; true puts the focus on the first control that takes it.
    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    const CRuntimeClass* GetRuntimeClass() const override;
    CMenu* GetSystemMenu(bool bRevert) override;

    // Template units to pixels with this dialog's template font.
    void MapDialogRect(CRect* lpRect) const;
    DialogBaseUnits GetDialogBaseUnits() const;

protected:
    virtual void DoDataExchange(CDataExchange* pDX);

    DECLARE_MESSAGE_MAP()

private:
    // The template the window was built from, or nullptr when there is none.
    const DialogTemplate* CreateFromTemplate(CWnd* pParentWnd);
    void FocusFirstTabStop();

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    DialogBaseUnits m_baseUnits;
    std::unique_ptr<CMenu> m_pSystemMenu;
    std::optional<int> m_nEndedWith; // EndDialog before the modal loop started
};
