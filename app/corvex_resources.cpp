/*
 * Gives the window layer the icon's pictures and looks up string resources in a table held in
 * code.
 */
#include "app/corvex_resources.h"

#include "app/resource.h"
#include "platform/icon_registry.h"

#include <map>

void RegisterCorvexResources()
{
    // The pictures of res/icons, compiled in by app/CMakeLists.txt.
    RegisterIconResource(IDI_MAIN, {":/corvex/icons/corvex-16.png", ":/corvex/icons/corvex-32.png",
                                    ":/corvex/icons/corvex-48.png", ":/corvex/icons/corvex-64.png",
                                    ":/corvex/icons/corvex-128.png", ":/corvex/icons/corvex-256.png"});
}

std::string LoadResourceString(unsigned nID)
{
    static const std::map<unsigned, std::string> stringTable = {
        {IDS_ABOUT, "关于 Corvex(&A)..."},
    };
    // An unknown id is not an error: the caller gets an empty text, on which the main window
    // leaves out its About item.
    const auto entry = stringTable.find(nID);
    return entry == stringTable.end() ? std::string() : entry->second;
}
