#pragma once
#include <filesystem>
#include <optional>
#include <string>

// The interface language: which language file is in use, and the lookup of
// language keys ("Vantrel.Start") in it. Class-level only; never instantiated.
class CMultiLanguage {
public:
    CMultiLanguage();
    virtual ~CMultiLanguage();

    // Reads the language choice from "option.ini" and sets the absolute path
    // of the chosen file in "Language". The option file is the current
    // folder's, else the per-user one ($XDG_CONFIG_HOME/corvex, by default
    // ~/.config/corvex), else the data folder's (the folder that
    // CORVEX_DATA_DIR names, else the program's). The language file is the
    // one beside the option file when it is there, else the data folder's.
    static void InitLanguage();
    static void SetLangFile(const char* path);
    // The locale of the language file in use ("zh_TW", "zh_CN", "en"), or
    // empty when no shipped language file is in use.
    static std::string LocaleName();
    // The key's text in the language file, or the text after its first dot.
    static std::string LoadLangString(std::string key);
    // The key's text in the language file, none when the file gives none
    // (for callers with a fallback of their own).
    static std::optional<std::string> FindLangString(const std::string& key);
    // Windows are given their texts by CWindowTranslation
    // (window_translation.h, in the corvex_lang_window library).

    static std::string g_strLangFile;
};

// The data folder of the program at programPath: "../share/corvex" beside it
// when that exists (an installed program, wherever it was installed), the
// source tree's res/ for a program in the build tree, otherwise the folder it
// was configured to be installed with.
std::filesystem::path ProgramDataFolder(const std::filesystem::path& programPath);
