#include "platform/dialog.h"

#include <cstdio>
#include <utility>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "platform/dialog_window.h"
#include "platform/font.h"
#include "platform/icon_registry.h"
#include "platform/menu.h"
#include "platform/win_app.h"
#include "platform/window_records.h"

using namespace corvex_platform;

namespace {

Qt::WindowFlags WindowFlagsOf(const DialogTemplate& dialogTemplate)
{
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    if (dialogTemplate.bCaption)
        flags |= Qt::WindowTitleHint;
    if (dialogTemplate.bSysMenu)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (dialogTemplate.bMinimizeBox)
        flags |= Qt::WindowMinimizeButtonHint;
    if (dialogTemplate.bMaximizeBox)
        flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

QWidget* NewControlWidget(const ControlTemplate& control, QWidget* pParent)
{
    const QString text = QString::fromStdString(control.strText);
    switch (control.kind) {
    case ControlKind::Edit: {
        auto* pEdit = new QLineEdit(text, pParent);
        pEdit->setFrame(control.bBorder);
        pEdit->setFocusPolicy(control.bTabStop ? Qt::StrongFocus : Qt::ClickFocus);
        return pEdit;
    }
    case ControlKind::Button:
    case ControlKind::DefaultButton: {
        auto* pButton = new QPushButton(text, pParent);
        pButton->setAutoDefault(false);
        pButton->setDefault(control.kind == ControlKind::DefaultButton);
        pButton->setFocusPolicy(control.bTabStop ? Qt::StrongFocus : Qt::ClickFocus);
        return pButton;
    }
    case ControlKind::Icon: {
        auto* pLabel = new QLabel(pParent);
        if (HICON hIcon = FindIconResource(static_cast<UINT>(control.nIconId)))
            pLabel->setPixmap(hIcon->pixmap(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)));
        return pLabel;
    }
    case ControlKind::Static:
        break;
    }
    // Static texts show an ampersand as it stands; the mnemonic marks of the other kinds are Qt's.
    auto* pLabel = new QLabel(text, pParent);
    pLabel->setTextFormat(Qt::PlainText);
    pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    pLabel->setWordWrap(true);
    return pLabel;
}

// An icon control takes the size of its icon, whatever the template gives.
CRect ControlPixelRect(const ControlTemplate& control, DialogBaseUnits baseUnits)
{
    CRect rect = DialogUnitsToPixels(control.rect, baseUnits);
    if (control.kind == ControlKind::Icon) {
        rect.right = rect.left + GetSystemMetrics(SM_CXICON);
        rect.bottom = rect.top + GetSystemMetrics(SM_CYICON);
    }
    return rect;
}

void SetGeometry(QWidget* pWidget, const CRect& rect)
{
    pWidget->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
}

// The static text on an edit box's row, left of it (the nearest one), becomes its buddy: the
// box's accessible name is then the label's text, in whatever language it is shown.
void GiveLabelsTheirBoxes(const std::vector<std::pair<const ControlTemplate*, QWidget*>>& controls)
{
    for (const auto& [pBoxTemplate, pBox] : controls) {
        if (pBoxTemplate->kind != ControlKind::Edit)
            continue;
        const CRect& box = pBoxTemplate->rect;
        const int nBoxMiddle = (box.top + box.bottom) / 2;
        QLabel* pNearest = nullptr;
        int nNearestGap = 0;
        for (const auto& [pLabelTemplate, pLabel] : controls) {
            const CRect& label = pLabelTemplate->rect;
            const int nGap = box.left - label.right;
            const bool bOnTheRow = label.top <= nBoxMiddle && nBoxMiddle <= label.bottom;
            if (pLabelTemplate->kind != ControlKind::Static || !bOnTheRow || nGap < 0 || pLabelTemplate->strText.empty())
                continue;
            if (pNearest == nullptr || nGap < nNearestGap) {
                pNearest = qobject_cast<QLabel*>(pLabel);
                nNearestGap = nGap;
            }
        }
        if (pNearest != nullptr)
            pNearest->setBuddy(pBox);
    }
}

} // namespace

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    if (rControl.m_hWnd != nullptr)
        return;
    CWnd* pItem = pDX->m_pDlgWnd->GetDlgItem(nIDC);
    if (pItem == nullptr || !rControl.Attach(pItem->m_hWnd))
        std::fprintf(stderr, "DDX_Control: control %d cannot be bound\n", nIDC);
}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() { DestroyWindow(); }

INT_PTR CDialog::DoModal()
{
    if (m_hWnd != nullptr || !CreateFromTemplate(m_pParentWnd))
        return -1;
    auto* pWindow = static_cast<DialogWindow*>(m_hWnd);
    m_nEndedWith.reset();
    if (OnInitDialog())
        FocusFirstTabStop();
    // A dialog ended by its own initialisation is never shown.
    const int nResult = m_nEndedWith ? *m_nEndedWith : pWindow->exec();
    DestroyWindow();
    return nResult;
}

bool CDialog::Create(CWnd* pParentWnd)
{
    if (m_hWnd != nullptr)
        return false;
    const DialogTemplate* pTemplate = CreateFromTemplate(pParentWnd);
    if (pTemplate == nullptr)
        return false;
    const bool bFocus = OnInitDialog();
    if (pTemplate->bVisible)
        m_hWnd->show();
    if (bFocus)
        FocusFirstTabStop();
    return true;
}

void CDialog::EndDialog(int nResult)
{
    auto* pWindow = static_cast<DialogWindow*>(m_hWnd);
    if (pWindow == nullptr)
        return;
    m_nEndedWith = nResult;
    pWindow->done(nResult);
}

bool CDialog::DestroyWindow()
{
    m_pSystemMenu.reset();
    return CWnd::DestroyWindow();
}

bool CDialog::UpdateData(bool bSaveAndValidate)
{
    if (m_hWnd == nullptr)
        return false;
    CDataExchange exchange{bSaveAndValidate, this};
    DoDataExchange(&exchange);
    return true;
}

bool CDialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void CDialog::OnOK()
{
    if (UpdateData(true))
        EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

const CRuntimeClass* CDialog::GetRuntimeClass() const
{
    static const CRuntimeClass runtimeClass{"CDialog"};
    return &runtimeClass;
}

CMenu* CDialog::GetSystemMenu(bool bRevert)
{
    if (m_pSystemMenu != nullptr && bRevert)
        m_pSystemMenu->GetQMenu()->clear();
    return bRevert ? nullptr : m_pSystemMenu.get();
}

void CDialog::MapDialogRect(CRect* lpRect) const { *lpRect = DialogUnitsToPixels(*lpRect, m_baseUnits); }

DialogBaseUnits CDialog::GetDialogBaseUnits() const { return m_baseUnits; }

const DialogTemplate* CDialog::CreateFromTemplate(CWnd* pParentWnd)
{
    const DialogTemplate* pTemplate = FindDialogTemplate(static_cast<int>(m_nIDTemplate));
    if (pTemplate == nullptr) {
        std::fprintf(stderr, "CDialog: there is no dialog template %u\n", m_nIDTemplate);
        return nullptr;
    }
    CFont templateFont;
    templateFont.CreatePointFont(pTemplate->nFontPoints * 10, pTemplate->strFontFace.c_str());
    m_baseUnits = MeasureDialogBaseUnits(templateFont.m_hObject);

    // A dialog without a parent is owned by the main window, as the platform's dialogs are.
    if (pParentWnd == nullptr && AfxGetMainWnd() != this)
        pParentWnd = AfxGetMainWnd();
    auto* pWindow = new DialogWindow(*this, pParentWnd != nullptr ? pParentWnd->m_hWnd : nullptr);
    Attach(pWindow);
    // A dialog without owner has its own taskbar entry, which is all that "appwindow" asks for.
    pWindow->setWindowFlags(WindowFlagsOf(*pTemplate));
    pWindow->setWindowTitle(QString::fromStdString(pTemplate->strCaption));
    pWindow->setAcceptDrops(pTemplate->bAcceptFiles);
    GiveFontTo(pWindow, templateFont.m_hObject);
    // The window system places a top-level dialog; the template's position counts for child dialogs.
    const CRect rect = DialogUnitsToPixels(pTemplate->rect, m_baseUnits);
    if (pTemplate->bResizable)
        pWindow->resize(rect.Width(), rect.Height());
    else
        pWindow->setFixedSize(rect.Width(), rect.Height());

    std::vector<std::pair<const ControlTemplate*, QWidget*>> controls;
    for (const ControlTemplate& control : pTemplate->controls) {
        QWidget* pControl = NewControlWidget(control, pWindow);
        controls.emplace_back(&control, pControl);
        SetControlId(pControl, control.nId);
        SetGeometry(pControl, ControlPixelRect(control, m_baseUnits));
        GiveFontTo(pControl, templateFont.m_hObject);
        pControl->setEnabled(!control.bDisabled);
        if (control.bHidden)
            pControl->setVisible(false);
        if (control.kind == ControlKind::DefaultButton)
            pWindow->SetDefaultButton(pControl);
        if (pTemplate->bAcceptFiles)
            pWindow->TakeFileDropsOf(pControl);
        if (auto* pButton = qobject_cast<QPushButton*>(pControl))
            QObject::connect(pButton, &QPushButton::clicked, pWindow, [this, nId = control.nId] { DispatchClicked(nId); });
    }
    GiveLabelsTheirBoxes(controls);

    if (pTemplate->bSysMenu) {
        // The window system keeps the system menu here, so the dialog's context menu stands in for it.
        auto* pMenu = new QMenu(pWindow);
        QObject::connect(pMenu, &QMenu::triggered, pWindow, [this](QAction* pAction) {
            DispatchSysCommand(static_cast<UINT>(pAction->data().toULongLong()), 0);
        });
        m_pSystemMenu = std::make_unique<CMenu>(pMenu);
        pWindow->SetSystemMenu(pMenu);
    }
    return pTemplate;
}

void CDialog::FocusFirstTabStop()
{
    for (HWND hChild = FirstChild(m_hWnd); hChild != nullptr; hChild = NextSibling(hChild))
        if (hChild->focusPolicy() == Qt::StrongFocus && !hChild->isHidden() && hChild->isEnabled()) {
            hChild->setFocus(Qt::TabFocusReason);
            return;
        }
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_BN_CLICKED(IDOK, &CDialog::OnOK)
    ON_BN_CLICKED(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()
