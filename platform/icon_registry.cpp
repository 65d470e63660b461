#include "platform/icon_registry.h"

#include <map>
#include <memory>

#include <QIcon>

namespace {

// Never destroyed: windows may show an icon until the very end.
std::map<UINT, std::unique_ptr<QIcon>>& Icons()
{
    static auto* pIcons = new std::map<UINT, std::unique_ptr<QIcon>>;
    return *pIcons;
}

} // namespace

void RegisterIconResource(UINT nIDResource, const std::vector<std::string>& imagePaths)
{
    std::unique_ptr<QIcon>& pIcon = Icons()[nIDResource];
    if (pIcon == nullptr)
        pIcon = std::make_unique<QIcon>();
    for (const std::string& strPath : imagePaths)
        pIcon->addFile(QString::fromStdString(strPath));
}

HICON FindIconResource(UINT nIDResource)
{
    const auto it = Icons().find(nIDResource);
    return it == Icons().end() ? nullptr : it->second.get();
}
