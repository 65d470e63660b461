#include "lang/multi_language.h"

#include "lang/profile_reader.h"
#include "lang/text_encoding.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr char kOptionFile[] = "option.ini";
constexpr char kLanguageFolder[] = "Language";
// Indexed by the "Language" value of the option file.
constexpr std::array<const char*, 3> kLanguageFiles = {"TradChinese.lang", "SimpChinese.lang", "English.lang"};
// A value keeps the 299 bytes that a 300-byte buffer holds beside its
// terminating zero, less a UTF-8 character that would not fit whole.
constexpr std::size_t kMaxValueBytes = 299;

// Indexed like kLanguageFiles: the locale of Qt's own texts.
constexpr std::array<const char*, 3> kLocales = {"zh_TW", "zh_CN", "en"};

fs::path RunningProgramPath()
{
    std::error_code error;
    const fs::path programPath = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : programPath;
}

bool IsWithin(const fs::path& path, const fs::path& folder)
{
    const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

// The data folder: the one that CORVEX_DATA_DIR in the environment names,
// otherwise the program's own, so that a program started from a desktop menu
// or another folder still finds its texts.
fs::path DataFolder()
{
    std::error_code error;
    if (const char* szOverride = std::getenv("CORVEX_DATA_DIR"); szOverride != nullptr && *szOverride != '\0')
        return fs::absolute(szOverride, error);
    return ProgramDataFolder(RunningProgramPath());
}

// The per-user folder of the option file: $XDG_CONFIG_HOME/corvex, or
// ~/.config/corvex when that is unset (or, as the XDG rules have it, not an
// absolute path); nothing without either.
std::optional<fs::path> UserConfigFolder()
{
    if (const char* szConfig = std::getenv("XDG_CONFIG_HOME"); szConfig != nullptr && fs::path(szConfig).is_absolute())
        return fs::path(szConfig) / "corvex";
    if (const char* szHome = std::getenv("HOME"); szHome != nullptr && fs::path(szHome).is_absolute())
        return fs::path(szHome) / ".config" / "corvex";
    return std::nullopt;
}

// The folder of the option file in use: the current folder, else the
// per-user folder, else the data folder, whichever holds "option.ini" first.
// Without any, the data folder, whose language files are then used.
fs::path OptionFolder(const fs::path& dataFolder)
{
    std::error_code error;
    std::vector<fs::path> candidates;
    if (fs::path currentFolder = fs::current_path(error); !error)
        candidates.push_back(std::move(currentFolder));
    if (std::optional<fs::path> userFolder = UserConfigFolder())
        candidates.push_back(std::move(*userFolder));
    for (const fs::path& folder : candidates)
        if (fs::is_regular_file(folder / kOptionFile, error))
            return folder;
    return dataFolder;
}

// The language file beside the option file when it is there, otherwise the
// data folder's, so that an option file alone still gets the program's texts.
fs::path LanguageFile(const fs::path& optionFolder, const fs::path& dataFolder, const char* szName)
{
    std::error_code error;
    const fs::path besideOptions = optionFolder / kLanguageFolder / szName;
    return fs::is_regular_file(besideOptions, error) ? besideOptions : dataFolder / kLanguageFolder / szName;
}

} // namespace

fs::path ProgramDataFolder(const fs::path& programPath)
{
    std::error_code error;
    if (!programPath.empty()) {
        const fs::path besideProgram = (programPath.parent_path() / ".." / "share" / "corvex").lexically_normal();
        if (fs::is_directory(besideProgram, error))
            return besideProgram;
        if (IsWithin(programPath, CORVEX_BUILD_TREE_DIR))
            return CORVEX_BUILD_DATA_DIR;
    }
    return CORVEX_INSTALL_DATA_DIR;
}

std::string CMultiLanguage::g_strLangFile;

CMultiLanguage::CMultiLanguage() = default;
CMultiLanguage::~CMultiLanguage() = default;

// The path is made absolute here, once, so that a later change of the current
// folder does not turn every text into its bare key.
void CMultiLanguage::InitLanguage()
{
    const fs::path dataFolder = DataFolder();
    const fs::path optionFolder = OptionFolder(dataFolder);
    const int nLanguage = ReadProfileInt((optionFolder / kOptionFile).string(), "Option", "Language", 0);
    std::string language;
    if (nLanguage >= 0 && static_cast<std::size_t>(nLanguage) < kLanguageFiles.size())
        language = LanguageFile(optionFolder, dataFolder, kLanguageFiles[static_cast<std::size_t>(nLanguage)]).string();
    SetLangFile(language.c_str());
}

void CMultiLanguage::SetLangFile(const char* path) { g_strLangFile = path; }

std::string CMultiLanguage::LocaleName()
{
    const std::string strName = fs::path(g_strLangFile).filename().string();
    for (std::size_t nIndex = 0; nIndex < kLanguageFiles.size(); ++nIndex)
        if (strName == kLanguageFiles[nIndex])
            return kLocales[nIndex];
    return {};
}

std::optional<std::string> CMultiLanguage::FindLangString(const std::string& key)
{
    if (g_strLangFile.empty())
        return std::nullopt;
    std::string strText = TruncateUtf8(ReadProfileString(g_strLangFile, "String", key, ""), kMaxValueBytes);
    if (strText.empty())
        return std::nullopt;
    return strText;
}

std::string CMultiLanguage::LoadLangString(std::string key)
{
    if (std::optional<std::string> strText = FindLangString(key))
        return std::move(*strText);
    const std::size_t nDot = key.find('.');
    return nDot == std::string::npos ? key : key.substr(nDot + 1);
}
