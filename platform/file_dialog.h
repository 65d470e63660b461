#pragma once
// CFileDialog: the open (or save) file chooser.
#include <string>
#include <vector>

#include "platform/platform_types.h"
#include "platform/user_prompts.h"

class CWnd;

class CFileDialog {
public:
    // lpszFilter: pairs "shown text|patterns|", ended by a second '|', e.g.
    // "h264(*.h264)|*.h264|h265(*.h265)|*.h265||". lpszDefExt with or without its dot.
    // Without pParentWnd the main window owns the chooser.
    explicit CFileDialog(bool bOpenFileDialog, const char* lpszDefExt = nullptr, const char* lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* lpszFilter = nullptr,
                         CWnd* pParentWnd = nullptr);

    // IDOK when the person chose a file, IDCANCEL otherwise.
    INT_PTR DoModal();
    // The chosen file's full path.
    std::string GetPathName() const { return m_strPathName; }

private:
    FileChooserRequest m_request;
    CWnd* m_pParentWnd;
    std::string m_strPathName;
};

std::vector<FileFilter> ParseFileFilter(const char* lpszFilter);
