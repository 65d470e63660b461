#pragma once
// CMenu: a menu to append command entries to. The dialog's system menu is one of these; on this
// platform it is shown as the dialog's context menu, and its entries send OnSysCommand.
#include <string>

#include "platform/platform_types.h"

class QMenu;

class CMenu {
public:
    explicit CMenu(QMenu* pMenu);
    // MF_SEPARATOR, or MF_STRING with a command number and its text.
    bool AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, const char* lpszNewItem = nullptr);
    int GetMenuItemCount() const;
    // Command number of an entry (0 for a separator) and its text, for tests.
    UINT GetMenuItemID(int nPos) const;
    std::string GetMenuString(int nPos) const;
    QMenu* GetQMenu() const { return m_pMenu; }

private:
    QMenu* m_pMenu;
};
