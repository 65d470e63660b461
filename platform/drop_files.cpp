#include "platform/drop_files.h"

UINT DragQueryFile(HDROP hDrop, UINT iFile, std::string* pstrPath)
{
    if (hDrop == nullptr)
        return 0;
    if (iFile == DRAG_QUERY_COUNT)
        return static_cast<UINT>(hDrop->paths.size());
    if (iFile >= hDrop->paths.size())
        return 0;
    if (pstrPath != nullptr)
        *pstrPath = hDrop->paths[iFile];
    return static_cast<UINT>(hDrop->paths[iFile].size());
}

void DragFinish(HDROP hDrop)
{
    if (hDrop != nullptr)
        hDrop->bFinished = true;
}
