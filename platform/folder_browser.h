#pragma once
// The folder chooser: only file-system folders can be confirmed.
#include <string>

class CWnd;

// true and the folder's path, exactly as the chooser gives it, in strFolder; false when cancelled
// (strFolder unchanged). Without pOwner the main window owns the chooser.
bool BrowseForFolder(CWnd* pOwner, std::string& strFolder);
