#include "platform/folder_browser.h"

#include "platform/user_prompts.h"

bool BrowseForFolder(CWnd* pOwner, std::string& strFolder)
{
    std::optional<std::string> folder = GetUserPrompts().ChooseFolder(pOwner);
    if (!folder || folder->empty())
        return false;
    strFolder = std::move(*folder);
    return true;
}
