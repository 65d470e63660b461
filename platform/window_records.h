#pragma once
// Internal to the layer: what the layer keeps about each widget it has handed out as a window
// (its bound object, its temporary object, its control number, the font handle and the icon it
// was given, its timers). A record goes away with its widget.
#include <map>
#include <memory>

#include "platform/platform_types.h"

class CWnd;
class QTimer;

namespace corvex_platform {

struct WindowRecord {
    CWnd* pPermanent = nullptr;
    std::unique_ptr<CWnd> pTemporary;
    int nControlId = IDC_STATIC;
    HFONT hFont;
    HICON hIcon = nullptr;
    std::map<UINT_PTR, QTimer*> timers;
};

// The widget's record, made on first use.
WindowRecord& RecordOf(HWND hWnd);
// The widget's record if it has one.
WindowRecord* FindRecord(HWND hWnd);

// The control number kept on a template control (IDC_STATIC when it has none).
int ControlIdOf(HWND hWnd);
void SetControlId(HWND hWnd, int nId);

// Direct child windows (not top-level windows owned by it) in creation order.
HWND FirstChild(HWND hWnd);
HWND NextSibling(HWND hWnd);

// Gives the widget exactly this font without letting it pass on to the widget's children.
void GiveFontTo(HWND hWnd, const HFONT& hFont);

} // namespace corvex_platform
