#pragma once
#include <string>

class CWnd;
class CFont;

// The interface language: which language file is in use, and the lookup of
// language keys ("Vantrel.Start") in it. Class-level only; never instantiated.
class CMultiLanguage {
public:
    CMultiLanguage();
    virtual ~CMultiLanguage();

    // Reads the language choice from "option.ini" and sets the absolute path
    // of the chosen file in "Language". Both are looked for in the current
    // folder, or in the program's data folder when the current folder holds
    // neither of them.
    static void InitLanguage();
    static void SetLangFile(const char* path);
    // The key's text in the language file, or the text after its first dot.
    static std::string LoadLangString(std::string key);

    // Gives a window and its direct children their display texts and, where
    // the language asks for it, the replacement font (window_translation.cpp,
    // in the corvex_lang_window library).
    static void TranslateWindow(CWnd* pWnd);

    static std::string g_strLangFile;
    static CFont* g_pLangFont;
};
