#pragma once
// The record of files dropped onto a window that accepts them (template "acceptfiles"): full
// local paths in the order of the drop; items that are not local files or folders are left out.
// The record is handed to the ON_WM_DROPFILES handler and lives until that handler returns;
// DragFinish marks it done.
#include <string>
#include <vector>

#include "platform/platform_types.h"

struct CDropFiles {
    std::vector<std::string> paths;
    bool bFinished = false;
};

inline constexpr UINT DRAG_QUERY_COUNT = 0xFFFFFFFFu;

// DRAG_QUERY_COUNT: the number of items. Otherwise the item's full path into *pstrPath (when
// given) and its length in bytes; 0 for an index past the end.
UINT DragQueryFile(HDROP hDrop, UINT iFile, std::string* pstrPath = nullptr);
void DragFinish(HDROP hDrop);
