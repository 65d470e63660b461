/*
 * Maps each widget handle to the layer's record of it and walks the widget's child windows. A
 * record is made by RecordOf on first need and removed on the widget's destroyed signal, which
 * also clears m_hWnd in the CWnd objects the record holds. Plain lookups through FindRecord leave
 * the map unchanged.
 */
#include "platform/window_records.h"

#include <unordered_map>

#include <QApplication>
#include <QFont>
#include <QWidget>

#include "platform/wnd.h"

namespace corvex_platform {

namespace {

// Never destroyed: widgets may outlive static destruction.
std::unordered_map<HWND, WindowRecord>& Records()
{
    static auto* pRecords = new std::unordered_map<HWND, WindowRecord>;
    return *pRecords;
}

void ForgetWidget(HWND hWnd)
{
    const auto it = Records().find(hWnd);
    if (it == Records().end())
        return;
    // Taken out of the map before the temporary CWnd dies at the end of this function; with m_hWnd
    // cleared, its destructor skips Detach and does not look for the record.
    WindowRecord record = std::move(it->second);
    Records().erase(it);
    if (record.pPermanent != nullptr)
        record.pPermanent->m_hWnd = nullptr;
    if (record.pTemporary != nullptr)
        record.pTemporary->m_hWnd = nullptr;
}

bool IsChildWindow(const QObject* pObject)
{
    const auto* pWidget = qobject_cast<const QWidget*>(pObject);
    return pWidget != nullptr && !pWidget->isWindow();
}

// A font that takes nothing from the widget's parent, so no later parent font reaches it.
QFont FullyResolved(QFont font)
{
    font.setResolveMask(QFont::AllPropertiesResolved);
    return font;
}

} // namespace

WindowRecord& RecordOf(HWND hWnd)
{
    auto [it, bInserted] = Records().try_emplace(hWnd);
    // Connected once per record. By the time the signal comes the QWidget part is already gone, so
    // the handler uses the pointer just as a key.
    if (bInserted)
        QObject::connect(hWnd, &QObject::destroyed, [hWnd] { ForgetWidget(hWnd); });
    // The reference stays valid while other records come and go, as unordered_map does not move
    // its elements.
    return it->second;
}

WindowRecord* FindRecord(HWND hWnd)
{
    const auto it = Records().find(hWnd);
    return it == Records().end() ? nullptr : &it->second;
}

int ControlIdOf(HWND hWnd)
{
    const WindowRecord* pRecord = FindRecord(hWnd);
    return pRecord == nullptr ? IDC_STATIC : pRecord->nControlId;
}

void SetControlId(HWND hWnd, int nId) { RecordOf(hWnd).nControlId = nId; }

HWND FirstChild(HWND hWnd)
{
    for (QObject* pChild : hWnd->children())
        if (IsChildWindow(pChild))
            return static_cast<HWND>(pChild);
    return nullptr;
}

HWND NextSibling(HWND hWnd)
{
    const QObject* pParent = hWnd->parent();
    if (pParent == nullptr || hWnd->isWindow())
        return nullptr;
    const QObjectList& siblings = pParent->children();
    for (qsizetype i = siblings.indexOf(hWnd) + 1; i < siblings.size(); ++i)
        if (IsChildWindow(siblings[i]))
            return static_cast<HWND>(siblings[i]);
    return nullptr;
}

void GiveFontTo(HWND hWnd, const HFONT& hFont)
{
    // Fonts pass from a Qt widget to its children; a platform window's children keep theirs.
    for (QObject* pChild : hWnd->children())
        if (IsChildWindow(pChild)) {
            auto* pChildWidget = static_cast<QWidget*>(pChild);
            // Pinned before the parent's font changes below, or the new font would reach the
            // children first.
            pChildWidget->setFont(FullyResolved(pChildWidget->font()));
        }
    hWnd->setFont(FullyResolved(hFont != nullptr ? *hFont : QApplication::font()));
    RecordOf(hWnd).hFont = hFont;
}

} // namespace corvex_platform
