#pragma once
// Static message maps: which member handler answers which event of which control.
//
//   class CMyDlg : public CDialog { ... DECLARE_MESSAGE_MAP() };
//   BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//       ON_WM_SYSCOMMAND()
//       ON_BN_CLICKED(IDC_START, &CMyDlg::OnBnClickedStart)
//   END_MESSAGE_MAP()
//
// A map is searched from the most derived class to its bases; an event without an entry gets the
// default handling of the CWnd / CDialog base (IDOK and IDCANCEL clicks end a dialog).
#include <functional>
#include <initializer_list>
#include <variant>
#include <vector>

#include "platform/platform_types.h"

class CWnd;

enum class MessageKind {
    Clicked,      // a push button's click (BN_CLICKED in WM_COMMAND), by control number
    SysCommand,   // WM_SYSCOMMAND
    Paint,        // WM_PAINT
    QueryDragIcon,// WM_QUERYDRAGICON
    DropFiles,    // WM_DROPFILES
    Timer,        // WM_TIMER
};

using PlainHandler = std::function<void(CWnd&)>;
using SysCommandHandler = std::function<void(CWnd&, UINT, LPARAM)>;
using TimerHandler = std::function<void(CWnd&, UINT_PTR)>;
using DropFilesHandler = std::function<void(CWnd&, HDROP)>;
using DragIconHandler = std::function<HCURSOR(CWnd&)>;

struct MessageMapEntry {
    MessageKind kind;
    int nControlId; // Clicked only; 0 for the other kinds
    std::variant<PlainHandler, SysCommandHandler, TimerHandler, DropFilesHandler, DragIconHandler> handler;
};

struct CMessageMap {
    const CMessageMap* pBaseMap;
    std::vector<MessageMapEntry> entries;
};

template <class T>
MessageMapEntry ClickedEntry(int nControlId, void (T::*pfn)())
{
    return {MessageKind::Clicked, nControlId, PlainHandler([pfn](CWnd& wnd) { (static_cast<T&>(wnd).*pfn)(); })};
}

template <class T>
MessageMapEntry SysCommandEntry(void (T::*pfn)(UINT, LPARAM))
{
    return {MessageKind::SysCommand, 0,
            SysCommandHandler([pfn](CWnd& wnd, UINT nID, LPARAM lParam) { (static_cast<T&>(wnd).*pfn)(nID, lParam); })};
}

template <class T>
MessageMapEntry PaintEntry(void (T::*pfn)())
{
    return {MessageKind::Paint, 0, PlainHandler([pfn](CWnd& wnd) { (static_cast<T&>(wnd).*pfn)(); })};
}

template <class T>
MessageMapEntry QueryDragIconEntry(HCURSOR (T::*pfn)())
{
    return {MessageKind::QueryDragIcon, 0, DragIconHandler([pfn](CWnd& wnd) { return (static_cast<T&>(wnd).*pfn)(); })};
}

template <class T>
MessageMapEntry DropFilesEntry(void (T::*pfn)(HDROP))
{
    return {MessageKind::DropFiles, 0,
            DropFilesHandler([pfn](CWnd& wnd, HDROP hDrop) { (static_cast<T&>(wnd).*pfn)(hDrop); })};
}

template <class T>
MessageMapEntry TimerEntry(void (T::*pfn)(UINT_PTR))
{
    return {MessageKind::Timer, 0,
            TimerHandler([pfn](CWnd& wnd, UINT_PTR nIDEvent) { (static_cast<T&>(wnd).*pfn)(nIDEvent); })};
}

#define DECLARE_MESSAGE_MAP()                         \
protected:                                            \
    static const CMessageMap* GetThisMessageMap();    \
    const CMessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                        \
    const CMessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const CMessageMap* theClass::GetThisMessageMap()                                  \
    {                                                                                 \
        using ThisClass [[maybe_unused]] = theClass;                                  \
        static const CMessageMap messageMap{baseClass::GetThisMessageMap(), {

#define END_MESSAGE_MAP() \
        }};               \
        return &messageMap; \
    }

#define ON_BN_CLICKED(id, memberFxn) ClickedEntry<ThisClass>((id), (memberFxn)),
#define ON_WM_SYSCOMMAND() SysCommandEntry<ThisClass>(&ThisClass::OnSysCommand),
#define ON_WM_PAINT() PaintEntry<ThisClass>(&ThisClass::OnPaint),
#define ON_WM_QUERYDRAGICON() QueryDragIconEntry<ThisClass>(&ThisClass::OnQueryDragIcon),
#define ON_WM_DROPFILES() DropFilesEntry<ThisClass>(&ThisClass::OnDropFiles),
#define ON_WM_TIMER() TimerEntry<ThisClass>(&ThisClass::OnTimer),
