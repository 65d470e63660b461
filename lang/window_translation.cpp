#include "lang/window_translation.h"

#include "lang/multi_language.h"

#include <string>

#include "platform/font.h"
#include "platform/wnd.h"

CFont* CWindowTranslation::g_pLangFont = nullptr;

namespace {

// "Вид 1" (Cyrillic Ve, i, de, a space, the digit one) as the lookup returns it, in UTF-8: the
// language files' texts, GBK ones included, arrive decoded.
const std::string kSplitFontText = "\xD0\x92\xD0\xB8\xD0\xB4 1";
const std::string kChangeFontText = "ChangeF";
// 8.8 points, in tenths of a point.
constexpr int kLangFontPointSize = 88;
constexpr const char* kLangFontFace = "Arial";

bool IsFontSwitchWanted()
{
    if (CMultiLanguage::LoadLangString("Desktop.Split1") == kSplitFontText)
        return true;
    return CMultiLanguage::LoadLangString("Error.ChangeFont") == kChangeFontText;
}

bool IsSkippedClass(const std::string& strClassName)
{
    return strClassName == "CEdit" || strClassName == "CIPAddressCtrl";
}

} // namespace

void CWindowTranslation::TranslateWindow(CWnd* pWnd)
{
    if (IsFontSwitchWanted()) {
        if (g_pLangFont == nullptr)
            g_pLangFont = new CFont;
        else
            g_pLangFont->Detach(); // windows given the earlier font keep it
        g_pLangFont->CreatePointFont(kLangFontPointSize, kLangFontFace);
        pWnd->SetFont(g_pLangFont, true);
    } else if (g_pLangFont != nullptr) {
        // The windows share the font's handle, so the font outlives this object while they show it.
        delete g_pLangFont;
        g_pLangFont = nullptr;
    }

    std::string strCaption;
    pWnd->GetWindowText(strCaption);
    if (!strCaption.empty()) {
        const std::string strText = CMultiLanguage::LoadLangString(strCaption);
        pWnd->SetWindowText(strText);
    }

    for (CWnd* pChild = pWnd->GetWindow(GW_CHILD); pChild != nullptr; pChild = pChild->GetNextWindow()) {
        if (g_pLangFont != nullptr)
            pChild->SetFont(g_pLangFont, true);
        const std::string strClassName = pChild->GetRuntimeClass()->m_lpszClassName;
        if (IsSkippedClass(strClassName))
            continue;
        pChild->GetWindowText(strCaption);
        const std::string strText = CMultiLanguage::LoadLangString(strCaption);
        pChild->SetWindowText(strText);
    }
}
