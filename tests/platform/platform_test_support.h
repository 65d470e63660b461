#pragma once
// Shared pieces of the window-layer tests: a main dialog on template 102 with the recording-path
// box bound as the program binds it, prompts that answer without a person, and a language file.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/edit.h"
#include "platform/user_prompts.h"
#include "tests/support/test_support.h"

namespace platform_test {

inline constexpr int kMainTemplate = 102;
inline constexpr int kAboutTemplate = 100;
inline constexpr int kVideoPathBox = 1000;

// Template 102 with control 1000 bound to an edit-box member.
class CMainTemplateDlg : public CDialog {
public:
    CMainTemplateDlg() : CDialog(kMainTemplate) {}
    CEdit m_editVideoPath;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        CDialog::DoDataExchange(pDX);
        DDX_Control(pDX, kVideoPathBox, m_editVideoPath);
    }
};

// Records what was asked and answers with the queued replies (none queued: cancel).
class CRecordingPrompts : public IUserPrompts {
public:
    struct Message {
        CWnd* pOwner;
        std::string strCaption;
        std::string strText;
    };
    std::vector<Message> messages;
    std::vector<FileChooserRequest> fileRequests;
    std::vector<CWnd*> folderOwners;
    std::optional<std::string> fileReply;
    std::optional<std::string> folderReply;

    CRecordingPrompts() { SetUserPrompts(this); }
    ~CRecordingPrompts() override { SetUserPrompts(nullptr); }

    void ShowMessage(CWnd* pOwner, const std::string& strCaption, const std::string& strText) override
    {
        messages.push_back({pOwner, strCaption, strText});
    }
    std::optional<std::string> ChooseFile(CWnd*, const FileChooserRequest& request) override
    {
        fileRequests.push_back(request);
        return fileReply;
    }
    std::optional<std::string> ChooseFolder(CWnd* pOwner) override
    {
        folderOwners.push_back(pOwner);
        return folderReply;
    }
};

// One control of a template of a test's own.
inline ControlTemplate MakeControl(ControlKind kind, int nId, const std::string& strText, const CRect& rect)
{
    ControlTemplate control;
    control.kind = kind;
    control.nId = nId;
    control.strText = strText;
    control.rect = rect;
    return control;
}

// A language file with section "String" and the given raw lines (bytes as they stand).
inline void WriteLanguageFile(const std::filesystem::path& path, const std::vector<std::string>& lines)
{
    std::string strContent = "[String]\r\n";
    for (const std::string& strLine : lines)
        strContent += strLine + "\r\n";
    corvex_test::WriteFileText(path, strContent);
}

// A window's text (a dialog's title, a control's text).
inline std::string WindowTextOf(const CWnd& window)
{
    std::string strText;
    window.GetWindowText(strText);
    return strText;
}

// The texts of a window's direct children, in walking order.
inline std::vector<std::string> ChildTexts(const CWnd& window)
{
    std::vector<std::string> texts;
    for (CWnd* pChild = window.GetWindow(GW_CHILD); pChild != nullptr; pChild = pChild->GetNextWindow())
        texts.push_back(WindowTextOf(*pChild));
    return texts;
}

} // namespace platform_test
