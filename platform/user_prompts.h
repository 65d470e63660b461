#pragma once
// The one seam between the layer and the person: message boxes, the file chooser and the folder
// chooser all go through the installed IUserPrompts. The default shows Qt dialogs; tests install
// their own so that nothing waits for a person.
#include <optional>
#include <string>
#include <vector>

#include "platform/platform_types.h"

class CWnd;

struct FileFilter {
    std::string strDescription; // shown, e.g. "h264(*.h264)"
    std::string strPatterns;    // e.g. "*.h264", several separated by ';'
    bool operator==(const FileFilter&) const = default;
};

struct FileChooserRequest {
    bool bOpenFileDialog = true;
    std::vector<FileFilter> filters; // the first is selected at the start
    std::string strDefaultExtension; // without its dot, e.g. "h264"; may be empty
    std::string strInitialFileName;
    DWORD dwFlags = 0;
};

class IUserPrompts {
public:
    virtual ~IUserPrompts() = default;
    // An OK-only message box without icon; returns when the person closes it.
    virtual void ShowMessage(CWnd* pOwner, const std::string& strCaption, const std::string& strText) = 0;
    // The chosen file's full path, or std::nullopt when cancelled.
    virtual std::optional<std::string> ChooseFile(CWnd* pOwner, const FileChooserRequest& request) = 0;
    // The chosen file-system folder's path, or std::nullopt when cancelled.
    virtual std::optional<std::string> ChooseFolder(CWnd* pOwner) = 0;
};

// Installs pPrompts (not owned); nullptr restores the Qt dialogs.
void SetUserPrompts(IUserPrompts* pPrompts);
IUserPrompts& GetUserPrompts();

// A message box owned by the main window, with the application's name as caption. Returns IDOK.
int AfxMessageBox(const std::string& strText);
