#include "platform/file_dialog.h"

#include <string_view>

CFileDialog::CFileDialog(bool bOpenFileDialog, const char* lpszDefExt, const char* lpszFileName, DWORD dwFlags,
                         const char* lpszFilter, CWnd* pParentWnd)
    : m_pParentWnd(pParentWnd)
{
    m_request.bOpenFileDialog = bOpenFileDialog;
    m_request.filters = ParseFileFilter(lpszFilter);
    std::string_view defaultExtension = lpszDefExt != nullptr ? lpszDefExt : "";
    if (defaultExtension.starts_with('.'))
        defaultExtension.remove_prefix(1);
    m_request.strDefaultExtension = defaultExtension;
    m_request.strInitialFileName = lpszFileName != nullptr ? lpszFileName : "";
    m_request.dwFlags = dwFlags;
}

INT_PTR CFileDialog::DoModal()
{
    std::optional<std::string> path = GetUserPrompts().ChooseFile(m_pParentWnd, m_request);
    if (!path)
        return IDCANCEL;
    m_strPathName = std::move(*path);
    return IDOK;
}

// Pairs of shown text and patterns, each ended by '|'; the list ends at "||" or at the end of the text.
std::vector<FileFilter> ParseFileFilter(const char* lpszFilter)
{
    std::vector<FileFilter> filters;
    std::string_view rest = lpszFilter != nullptr ? lpszFilter : "";
    while (!rest.empty() && rest.front() != '|') {
        const std::size_t nDescriptionEnd = rest.find('|');
        if (nDescriptionEnd == std::string_view::npos)
            break;
        const std::string_view description = rest.substr(0, nDescriptionEnd);
        rest.remove_prefix(nDescriptionEnd + 1);
        const std::size_t nPatternsEnd = std::min(rest.find('|'), rest.size());
        filters.push_back({std::string(description), std::string(rest.substr(0, nPatternsEnd))});
        rest.remove_prefix(std::min(nPatternsEnd + 1, rest.size()));
    }
    return filters;
}
