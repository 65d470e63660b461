/*
 * Implements the window object as a thin layer over a Qt widget: calls on a CWnd go to the widget
 * in m_hWnd, and the shared window records hold what Qt does not, such as the bound object,
 * control numbers and timers. Calls that need a window do nothing or return an empty result
 * without one. Events travel the other way: a Dispatch method searches the message map, from the
 * most derived class to CWnd, and runs the entry's handler or else the default, if there is one. A
 * CWnd does not own its widget; DestroyWindow is what deletes it.
 */
#include "platform/wnd.h"

#include <cstdio>
#include <utility>

#include <QAbstractButton>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include "platform/drop_files.h"
#include "platform/font.h"
#include "platform/user_prompts.h"
#include "platform/win_app.h"
#include "platform/window_records.h"

using namespace corvex_platform;

namespace {

QString TextOf(const QWidget* pWidget)
{
    // Tested first, so a top-level widget gives its title whatever its class.
    if (pWidget->isWindow())
        return pWidget->windowTitle();
    if (const auto* pEdit = qobject_cast<const QLineEdit*>(pWidget))
        return pEdit->text();
    if (const auto* pLabel = qobject_cast<const QLabel*>(pWidget))
        return pLabel->text();
    if (const auto* pButton = qobject_cast<const QAbstractButton*>(pWidget))
        return pButton->text();
    if (const auto* pGroup = qobject_cast<const QGroupBox*>(pWidget))
        return pGroup->title();
    return pWidget->windowTitle();
}

// Picks its target in the same order as TextOf, so that a text that was set is read back from the
// same property.
void SetTextOf(QWidget* pWidget, const QString& text)
{
    if (pWidget->isWindow())
        pWidget->setWindowTitle(text);
    else if (auto* pEdit = qobject_cast<QLineEdit*>(pWidget))
        pEdit->setText(text);
    else if (auto* pLabel = qobject_cast<QLabel*>(pWidget))
        pLabel->setText(text);
    else if (auto* pButton = qobject_cast<QAbstractButton*>(pWidget))
        pButton->setText(text);
    else if (auto* pGroup = qobject_cast<QGroupBox*>(pWidget))
        pGroup->setTitle(text);
    else
        pWidget->setWindowTitle(text);
}

// Looks at direct children only, and the first match wins: children without a number report
// IDC_STATIC, so that number finds the first of them.
HWND ChildWithId(HWND hParent, int nID)
{
    for (HWND hChild = FirstChild(hParent); hChild != nullptr; hChild = NextSibling(hChild))
        if (ControlIdOf(hChild) == nID)
            return hChild;
    return nullptr;
}

} // namespace

CWnd::CWnd() = default;

CWnd::~CWnd()
{
    // Unbinds the object and leaves the widget alive; without this the record would keep a pointer
    // to a dead object.
    if (m_hWnd != nullptr)
        Detach();
}

CWnd* CWnd::FromHandle(HWND hWnd)
{
    if (hWnd == nullptr)
        return nullptr;
    WindowRecord& record = RecordOf(hWnd);
    if (record.pPermanent != nullptr)
        return record.pPermanent;
    if (record.pTemporary == nullptr) {
        record.pTemporary = std::make_unique<CWnd>();
        // Set directly and not through Attach, so the window still counts as unbound: a later
        // Attach succeeds, and FromHandle then returns the bound object.
        record.pTemporary->m_hWnd = hWnd;
    }
    return record.pTemporary.get();
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd)
{
    const WindowRecord* pRecord = hWnd == nullptr ? nullptr : FindRecord(hWnd);
    return pRecord == nullptr ? nullptr : pRecord->pPermanent;
}

bool CWnd::Attach(HWND hWnd)
{
    // One object per window and one window per object: a second binding on either side is refused,
    // even to the same window.
    if (hWnd == nullptr || m_hWnd != nullptr)
        return false;
    WindowRecord& record = RecordOf(hWnd);
    if (record.pPermanent != nullptr)
        return false;
    record.pPermanent = this;
    m_hWnd = hWnd;
    return true;
}

HWND CWnd::Detach()
{
    HWND hWnd = m_hWnd;
    if (hWnd == nullptr)
        return nullptr;
    // A temporary object is not the record's pPermanent, so detaching it leaves another object's
    // binding in place.
    if (WindowRecord* pRecord = FindRecord(hWnd); pRecord != nullptr && pRecord->pPermanent == this)
        pRecord->pPermanent = nullptr;
    m_hWnd = nullptr;
    return hWnd;
}

const CRuntimeClass* CWnd::GetRuntimeClass() const
{
    static const CRuntimeClass runtimeClass{"CWnd"};
    return &runtimeClass;
}

void CWnd::GetWindowText(std::string& rString) const
{
    rString = m_hWnd == nullptr ? std::string() : TextOf(m_hWnd).toStdString();
}

void CWnd::SetWindowText(const std::string& strText)
{
    if (m_hWnd != nullptr)
        SetTextOf(m_hWnd, QString::fromStdString(strText));
}

int CWnd::GetWindowTextLength() const
{
    std::string strText;
    GetWindowText(strText);
    // Counts UTF-8 bytes, not characters: "é" counts as 2.
    return static_cast<int>(strText.size());
}

void CWnd::SetFont(CFont* pFont, bool bRedraw)
{
    if (m_hWnd == nullptr)
        return;
    // An empty handle makes GiveFontTo show the application's font, and GetFont then returns an
    // empty handle.
    GiveFontTo(m_hWnd, pFont == nullptr ? HFONT() : pFont->m_hObject);
    if (bRedraw)
        m_hWnd->update();
}

HFONT CWnd::GetFont() const
{
    const WindowRecord* pRecord = m_hWnd == nullptr ? nullptr : FindRecord(m_hWnd);
    return pRecord == nullptr ? HFONT() : pRecord->hFont;
}

CWnd* CWnd::GetWindow(UINT nCmd) const
{
    if (m_hWnd == nullptr)
        return nullptr;
    switch (nCmd) {
    case GW_CHILD:
        return FromHandle(FirstChild(m_hWnd));
    case GW_HWNDNEXT:
        return FromHandle(NextSibling(m_hWnd));
    default:
        std::fprintf(stderr, "CWnd::GetWindow: relation %u is not provided\n", nCmd);
        return nullptr;
    }
}

CWnd* CWnd::GetNextWindow(UINT nFlag) const { return GetWindow(nFlag); }

CWnd* CWnd::GetParent() const
{
    return m_hWnd == nullptr || m_hWnd->isWindow() ? nullptr : FromHandle(m_hWnd->parentWidget());
}

CWnd* CWnd::GetDlgItem(int nID) const
{
    return m_hWnd == nullptr ? nullptr : FromHandle(ChildWithId(m_hWnd, nID));
}

int CWnd::GetDlgCtrlID() const { return m_hWnd == nullptr ? 0 : ControlIdOf(m_hWnd); }

void CWnd::GetDlgItemText(int nID, std::string& rString) const
{
    // Cleared first, so a missing control gives an empty text and not the caller's old one.
    rString.clear();
    if (CWnd* pItem = GetDlgItem(nID))
        pItem->GetWindowText(rString);
}

void CWnd::SetDlgItemText(int nID, const std::string& strText)
{
    if (CWnd* pItem = GetDlgItem(nID))
        pItem->SetWindowText(strText);
}

bool CWnd::ShowWindow(int nCmdShow)
{
    if (m_hWnd == nullptr)
        return false;
    const bool bWasVisible = m_hWnd->isVisible();
    // Every command but SW_HIDE just shows the window; the result is the state before the call.
    m_hWnd->setVisible(nCmdShow != SW_HIDE);
    return bWasVisible;
}

// A control counts as visible when it is not hidden itself, whether or not its dialog is shown yet.
bool CWnd::IsWindowVisible() const
{
    if (m_hWnd == nullptr)
        return false;
    return m_hWnd->isWindow() ? m_hWnd->isVisible() : !m_hWnd->isHidden();
}

bool CWnd::EnableWindow(bool bEnable)
{
    if (m_hWnd == nullptr)
        return false;
    // The result tells whether the window was disabled before, so enabling a disabled window
    // returns true.
    const bool bWasDisabled = !m_hWnd->isEnabled();
    m_hWnd->setEnabled(bEnable);
    return bWasDisabled;
}

bool CWnd::IsWindowEnabled() const { return m_hWnd != nullptr && m_hWnd->isEnabled(); }

bool CWnd::IsIconic() const { return m_hWnd != nullptr && m_hWnd->isMinimized(); }

void CWnd::GetClientRect(CRect* lpRect) const
{
    *lpRect = CRect{};
    if (m_hWnd != nullptr) {
        lpRect->right = m_hWnd->width();
        lpRect->bottom = m_hWnd->height();
    }
}

void CWnd::UpdateWindow()
{
    if (m_hWnd != nullptr)
        m_hWnd->repaint();
}

// Qt keeps one icon per window; the big and the small icon are the same picture in several sizes.
HICON CWnd::SetIcon(HICON hIcon, bool)
{
    if (m_hWnd == nullptr)
        return nullptr;
    m_hWnd->setWindowIcon(hIcon != nullptr ? *hIcon : QIcon());
    return std::exchange(RecordOf(m_hWnd).hIcon, hIcon);
}

HICON CWnd::GetIcon(bool) const
{
    const WindowRecord* pRecord = m_hWnd == nullptr ? nullptr : FindRecord(m_hWnd);
    return pRecord == nullptr ? nullptr : pRecord->hIcon;
}

CMenu* CWnd::GetSystemMenu(bool) { return nullptr; }

int CWnd::MessageBox(const std::string& strText, const char* lpszCaption)
{
    GetUserPrompts().ShowMessage(this, lpszCaption != nullptr ? lpszCaption : AfxGetAppName(), strText);
    return IDOK;
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse)
{
    if (m_hWnd == nullptr)
        return 0;
    // Starting an id again replaces its timer; without this the old QTimer would go on ticking
    // beside the new one.
    KillTimer(nIDEvent);
    auto* pTimer = new QTimer(m_hWnd);
    // Holds the window handle and not this object, so each tick goes to whichever object is bound
    // then. After Detach the ticks go nowhere, and a temporary CWnd gets none.
    QObject::connect(pTimer, &QTimer::timeout, m_hWnd, [hWnd = m_hWnd, nIDEvent] {
        if (CWnd* pWnd = FromHandlePermanent(hWnd))
            pWnd->DispatchTimer(nIDEvent);
    });
    pTimer->start(static_cast<int>(nElapse));
    RecordOf(m_hWnd).timers[nIDEvent] = pTimer;
    return nIDEvent;
}

bool CWnd::KillTimer(UINT_PTR nIDEvent)
{
    WindowRecord* pRecord = m_hWnd == nullptr ? nullptr : FindRecord(m_hWnd);
    if (pRecord == nullptr)
        return false;
    const auto it = pRecord->timers.find(nIDEvent);
    if (it == pRecord->timers.end())
        return false;
    delete it->second;
    pRecord->timers.erase(it);
    return true;
}

bool CWnd::DestroyWindow()
{
    HWND hWnd = m_hWnd;
    if (hWnd == nullptr)
        return false;
    // Called on a temporary CWnd, this deletes the object as well, so no member may be touched
    // afterwards.
    delete hWnd; // the widget's record goes with it and unbinds this object
    return true;
}

const MessageMapEntry* CWnd::FindEntry(MessageKind kind, int nId) const
{
    // A derived class's map is searched before its base's, so its entry for the same kind and
    // number hides the base's.
    for (const CMessageMap* pMap = GetMessageMap(); pMap != nullptr; pMap = pMap->pBaseMap)
        for (const MessageMapEntry& entry : pMap->entries)
            if (entry.kind == kind && entry.nControlId == nId)
                return &entry;
    return nullptr;
}

// A click without an entry is dropped; unlike the other events it has no default.
void CWnd::DispatchClicked(int nControlId)
{
    if (const MessageMapEntry* pEntry = FindEntry(MessageKind::Clicked, nControlId))
        std::get<PlainHandler>(pEntry->handler)(*this);
}

void CWnd::DispatchSysCommand(UINT nID, LPARAM lParam)
{
    // Entries for window events are looked up under number 0. The default is not virtual: a
    // derived class's own OnSysCommand is reached from here through its map entry alone.
    if (const MessageMapEntry* pEntry = FindEntry(MessageKind::SysCommand, 0))
        std::get<SysCommandHandler>(pEntry->handler)(*this, nID, lParam);
    else
        OnSysCommand(nID, lParam);
}

void CWnd::DispatchTimer(UINT_PTR nIDEvent)
{
    if (const MessageMapEntry* pEntry = FindEntry(MessageKind::Timer, 0))
        std::get<TimerHandler>(pEntry->handler)(*this, nIDEvent);
    else
        OnTimer(nIDEvent);
}

void CWnd::DispatchDropFiles(HDROP hDropInfo)
{
    if (const MessageMapEntry* pEntry = FindEntry(MessageKind::DropFiles, 0))
        std::get<DropFilesHandler>(pEntry->handler)(*this, hDropInfo);
    else
        OnDropFiles(hDropInfo);
}

HCURSOR CWnd::DispatchQueryDragIcon()
{
    if (const MessageMapEntry* pEntry = FindEntry(MessageKind::QueryDragIcon, 0))
        return std::get<DragIconHandler>(pEntry->handler)(*this);
    return OnQueryDragIcon();
}

void CWnd::DispatchPaint()
{
    if (const MessageMapEntry* pEntry = FindEntry(MessageKind::Paint, 0))
        std::get<PlainHandler>(pEntry->handler)(*this);
    else
        OnPaint();
}

// Closing asks a dialog to cancel; other system commands (move, size, ...) are the window system's own here.
void CWnd::OnSysCommand(UINT nID, LPARAM)
{
    // The low four bits are ignored: 0xF063 and 0xF060 both compare as 0xF060.
    if ((nID & 0xFFF0) != SC_CLOSE || m_hWnd == nullptr)
        return;
    if (qobject_cast<QDialog*>(m_hWnd) != nullptr)
        DispatchClicked(IDCANCEL);
    else
        m_hWnd->close();
}

// Qt paints the window and its controls itself.
void CWnd::OnPaint() {}

HCURSOR CWnd::OnQueryDragIcon() { return nullptr; }

// Runs when the map has no DropFiles entry; a handler in the map takes the place of this call,
// DragFinish included.
void CWnd::OnDropFiles(HDROP hDropInfo) { DragFinish(hDropInfo); }

void CWnd::OnTimer(UINT_PTR) {}

const CMessageMap* CWnd::GetThisMessageMap()
{
    // The root of the chain: its null base ends the search in FindEntry.
    static const CMessageMap messageMap{nullptr, {}};
    return &messageMap;
}

const CMessageMap* CWnd::GetMessageMap() const { return GetThisMessageMap(); }
