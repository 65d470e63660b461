#include "platform/menu.h"

#include <QAction>
#include <QMenu>

CMenu::CMenu(QMenu* pMenu) : m_pMenu(pMenu) {}

bool CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, const char* lpszNewItem)
{
    if ((nFlags & MF_SEPARATOR) != 0) {
        m_pMenu->addSeparator();
        return true;
    }
    QAction* pAction = m_pMenu->addAction(QString::fromUtf8(lpszNewItem != nullptr ? lpszNewItem : ""));
    pAction->setData(QVariant::fromValue(static_cast<qulonglong>(nIDNewItem)));
    return true;
}

int CMenu::GetMenuItemCount() const { return static_cast<int>(m_pMenu->actions().size()); }

UINT CMenu::GetMenuItemID(int nPos) const
{
    const QList<QAction*> actions = m_pMenu->actions();
    if (nPos < 0 || nPos >= actions.size() || actions[nPos]->isSeparator())
        return 0;
    return static_cast<UINT>(actions[nPos]->data().toULongLong());
}

std::string CMenu::GetMenuString(int nPos) const
{
    const QList<QAction*> actions = m_pMenu->actions();
    return nPos < 0 || nPos >= actions.size() ? std::string() : actions[nPos]->text().toStdString();
}
