#pragma once

class CWnd;
class CFont;

// The interface language applied to windows: on the window layer, hence in
// the corvex_lang_window library apart from the language lookup
// (multi_language.h). Class-level only; never instantiated.
class CWindowTranslation {
public:
    // Gives a window and its direct children their display texts and, where
    // the language asks for it, the replacement font.
    static void TranslateWindow(CWnd* pWnd);

    // The replacement font the windows were given last, or nullptr.
    static CFont* g_pLangFont;
};
