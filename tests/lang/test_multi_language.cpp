/*
 * Checks how CMultiLanguage picks a language file from an option file and how it looks up texts in
 * it, using real files in temporary folders. The file in use is static state shared by the whole
 * process, so the fixture clears it around each test, and loops that call InitLanguage clear it
 * again for each case. A typical test writes its files, calls InitLanguage and then compares
 * looked-up texts, which are worded so that they reveal which file was read. The last tests cover
 * the program's data folder and the locale name, which need no lookup.
 */
#include "lang/multi_language.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Relative paths land in the current folder, which SetUp makes the test's work folder. A bare name
// such as "option.ini" has no parent path, and create_directories must not be called with an empty
// one.
void WriteText(const fs::path& path, const std::string& strText)
{
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    corvex_test::WriteFileText(path, strText);
}

// A private current folder for each test, the language state of a freshly
// started program, an empty data folder and an empty home folder with its
// own per-user settings folder, so that nothing outside the test is read.
// Everything is put back afterwards.
class MultiLanguageTest : public testing::Test {
protected:
    // The home and per-user folders are only named here, not created; a test that needs them gets
    // them from WriteText. The work folder has to exist before it can become the current folder.
    void SetUp() override
    {
        fs::create_directories(m_dataFolder);
        m_dataDirSetting.emplace("CORVEX_DATA_DIR", m_dataFolder.string());
        m_homeSetting.emplace("HOME", m_homeFolder.string());
        m_configSetting.emplace("XDG_CONFIG_HOME", m_configFolder.string());
        fs::create_directories(m_workFolder);
        m_inWorkFolder.emplace(m_workFolder);
        CMultiLanguage::SetLangFile("");
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp. This happens before the members are destroyed, so
        // m_temp still exists while the former current folder is put back.
        m_inWorkFolder.reset();
        m_configSetting.reset();
        m_homeSetting.reset();
        m_dataDirSetting.reset();
        CMultiLanguage::SetLangFile("");
    }

    // The option file and three language files, each with its own Start text.
    static void WriteLanguageFolder(const fs::path& folder, const std::optional<std::string>& strOptionText)
    {
        // Without a text an option.ini already in the folder stays as it is, so a caller that
        // reuses a folder must remove the old one itself.
        if (strOptionText)
            WriteText(folder / "option.ini", *strOptionText);
        WriteText(folder / "Language/TradChinese.lang", "[String]\nVantrel.Start=Trad start\n");
        WriteText(folder / "Language/SimpChinese.lang", "[String]\nVantrel.Start=Simp start\n");
        WriteText(folder / "Language/English.lang", "[String]\nVantrel.Start=English start\n");
    }

    // Must stay the first member: the paths below are built from it in declaration order, and it
    // is destroyed after them. For the same reason m_configFolder has to come before m_userFolder.
    corvex_test::TempDir m_temp;
    const fs::path m_workFolder = m_temp / "work";
    const fs::path m_dataFolder = m_temp / "data";
    const fs::path m_homeFolder = m_temp / "home";
    const fs::path m_configFolder = m_temp / "config";
    const fs::path m_userFolder = m_configFolder / "corvex";
    // These are optional so that SetUp can start each setting once its folder path is ready and
    // TearDown can end them in a chosen order.
    std::optional<corvex_test::ScopedCurrentFolder> m_inWorkFolder;
    std::optional<corvex_test::ScopedEnvironmentVariable> m_dataDirSetting;
    std::optional<corvex_test::ScopedEnvironmentVariable> m_homeSetting;
    std::optional<corvex_test::ScopedEnvironmentVariable> m_configSetting;
};

// One option file and what InitLanguage should make of it, seen both in the stored path and in a
// looked-up text.
struct OptionCase {
    const char* szName;
    std::optional<std::string> strOptionText; // nothing: no option file
    const char* szLanguageFile;               // empty: no language file in use
    const char* szStartText;
};

TEST_F(MultiLanguageTest, OptionValueSelectsTheLanguageFile)
{
    // A missing, empty or non-numeric value counts as 0, which is Traditional Chinese. A number
    // outside 0 to 2 instead leaves no language file at all, so the lookup falls back to "Start".
    // Section and key ignore letter case, and spaces, quotes and CR LF around the value are
    // accepted.
    const OptionCase cases[] = {
        {"empty option file", "", "TradChinese.lang", "Trad start"},
        {"no Option section", "[Other]\nLanguage=2\n", "TradChinese.lang", "Trad start"},
        {"no Language key", "[Option]\nOther=2\n", "TradChinese.lang", "Trad start"},
        {"empty value", "[Option]\nLanguage=\n", "TradChinese.lang", "Trad start"},
        {"0", "[Option]\nLanguage=0\n", "TradChinese.lang", "Trad start"},
        {"1", "[Option]\nLanguage=1\n", "SimpChinese.lang", "Simp start"},
        {"2", "[Option]\nLanguage=2\n", "English.lang", "English start"},
        {"2 written loosely", "[option]\r\n language = \"2\" \r\n", "English.lang", "English start"},
        {"3", "[Option]\nLanguage=3\n", "", "Start"},
        {"-1", "[Option]\nLanguage=-1\n", "", "Start"},
        {"not a number", "[Option]\nLanguage=English\n", "TradChinese.lang", "Trad start"},
    };
    for (const OptionCase& test : cases) {
        SCOPED_TRACE(test.szName);
        fs::remove_all(m_workFolder / "option.ini");
        WriteLanguageFolder(m_workFolder, test.strOptionText);
        // Clears the previous case's file, so that an InitLanguage that sets nothing cannot pass
        // with an old result.
        CMultiLanguage::SetLangFile("");

        CMultiLanguage::InitLanguage();

        // The stored path is expected to be the full one, although the files are found through the
        // current folder.
        const std::string strExpectedFile =
            *test.szLanguageFile ? (m_workFolder / "Language" / test.szLanguageFile).string() : "";
        EXPECT_EQ(CMultiLanguage::g_strLangFile, strExpectedFile);
        EXPECT_EQ(CMultiLanguage::LoadLangString("Vantrel.Start"), test.szStartText);
    }
}

// A key and the text its lookup should give; shared by the tests that go through many keys with
// one language file, or with none.
struct LookupCase {
    const char* szName;
    std::string strKey;
    std::string strExpected;
};

TEST_F(MultiLanguageTest, LookupFallsBackToTheTextAfterTheFirstDot)
{
    const std::string strLong(400, 'x');
    WriteText("option.ini", "[Option]\nLanguage=2\n");
    // Values are cut to 299 bytes, and never inside a character. Vantrel.LongUtf8 has 298 letters
    // and then characters of three bytes each, so the cut would keep one byte of the first; that
    // byte is dropped as well and 298 bytes remain.
    WriteText("Language/English.lang",
              "[String]\n"
              "Vantrel.Start=Start now\n"
              "Vantrel.Empty=\n"
              "Vantrel.Blank=   \n"
              "Module.Name.Sub=Two dots\n"
              "Vantrel.Long="
                  + strLong + "\n" + "Vantrel.LongUtf8=" + std::string(298, 'y') + "开始\n");
    CMultiLanguage::InitLanguage();

    // An empty or blank value counts as missing. The fallback cuts at the first dot only, so
    // "Vantrel.Some.Thing" gives "Some.Thing", and a key without a dot comes back whole.
    const LookupCase cases[] = {
        {"key with its own text", "Vantrel.Start", "Start now"},
        {"key letter case ignored", "vantrel.start", "Start now"},
        {"missing key", "Vantrel.Choice", "Choice"},
        {"missing key of another module", "Error.ChangeFont", "ChangeFont"},
        {"empty value", "Vantrel.Empty", "Empty"},
        {"blank value", "Vantrel.Blank", "Blank"},
        {"two dots, with a text", "Module.Name.Sub", "Two dots"},
        {"two dots, missing", "Vantrel.Some.Thing", "Some.Thing"},
        {"no dot", "NoDot", "NoDot"},
        {"key ending in its dot", "Vantrel.", ""},
        {"empty key", "", ""},
        {"400-byte value", "Vantrel.Long", strLong.substr(0, 299)},
        {"299-byte cut inside a character", "Vantrel.LongUtf8", std::string(298, 'y')},
    };
    for (const LookupCase& test : cases)
        EXPECT_EQ(CMultiLanguage::LoadLangString(test.strKey), test.strExpected) << test.szName;
}

// Nothing is written and InitLanguage is not called, so the lookups run with the empty file name
// left by SetUp.
TEST_F(MultiLanguageTest, WithoutALanguageFileEveryKeyFallsBack)
{
    const LookupCase cases[] = {
        {"own key", "Vantrel.Title", "Title"},
        {"two dots", "A.B.C", "B.C"},
        {"no dot", "Title", "Title"},
        {"ending in its dot", "Vantrel.", ""},
        {"empty key", "", ""},
    };
    for (const LookupCase& test : cases)
        EXPECT_EQ(CMultiLanguage::LoadLangString(test.strKey), test.strExpected) << test.szName;
}

TEST_F(MultiLanguageTest, LookupBeforeInitLanguageGivesTheFallback)
{
    // The files are in place from the start, so the fallback below shows that a lookup does not
    // initialise the language by itself.
    WriteLanguageFolder(m_workFolder, "[Option]\nLanguage=2\n");

    EXPECT_EQ(CMultiLanguage::g_strLangFile, "");
    EXPECT_EQ(CMultiLanguage::LoadLangString("Vantrel.Start"), "Start");
    CMultiLanguage::InitLanguage();
    EXPECT_EQ(CMultiLanguage::LoadLangString("Vantrel.Start"), "English start");
}

// A path set by hand stays relative, while InitLanguage stores an absolute one. The lookup still
// finds the file, since it lies in the current folder.
TEST_F(MultiLanguageTest, SetLangFileKeepsThePathAsGiven)
{
    WriteText("mine.lang", "[String]\nVantrel.Start=Mine\n");

    CMultiLanguage::SetLangFile("mine.lang");
    EXPECT_EQ(CMultiLanguage::g_strLangFile, "mine.lang");
    EXPECT_EQ(CMultiLanguage::LoadLangString("Vantrel.Start"), "Mine");
    CMultiLanguage::SetLangFile("");
    EXPECT_EQ(CMultiLanguage::LoadLangString("Vantrel.Start"), "Start");
}

TEST_F(MultiLanguageTest, ReadsGbkLanguageFilesAsUtf8)
{
    WriteText("option.ini", "[Option]\nLanguage=1\n");
    // "开始转换" and "Вид 1" in code page 936.
    WriteText("Language/SimpChinese.lang", "[String]\r\n"
                                           "Vantrel.Start=\xBF\xAA\xCA\xBC\xD7\xAA\xBB\xBB\r\n"
                                           "Desktop.Split1=\xA7\xA3\xA7\xDA\xA7\xD5\x20\x31\r\n");
    CMultiLanguage::InitLanguage();

    EXPECT_EQ(CMultiLanguage::LoadLangString("Vantrel.Start"), "开始转换");
    EXPECT_EQ(CMultiLanguage::LoadLangString("Desktop.Split1"), "Вид 1");
    EXPECT_EQ(CMultiLanguage::LoadLangString("Vantrel.Choice"), "Choice");
}

// A UTF-8 language file with one stray byte in a comment and one in a value:
// only that value is read otherwise (as GBK), every other text is right.
TEST_F(MultiLanguageTest, OneStrayByteSpoilsOneTextAtMost)
{
    // The stray bytes must not change how the rest of the file is decoded: if one bad byte turned
    // the whole file into GBK, the intact Chinese values below would come out wrong.
    WriteText("option.ini", "[Option]\nLanguage=0\n");
    WriteText("Language/TradChinese.lang", "[String]\n"
                                           "; Traditional Chinese texts \xFF\n"
                                           "Vantrel.Title=裝置錄影轉換\n"
                                           "Vantrel.Start=開始\xFF\n"
                                           "Vantrel.Choice=選擇\n"
                                           "Vantrel.Path=路徑\n");
    CMultiLanguage::InitLanguage();

    const LookupCase cases[] = {
        {"before the bad value", "Vantrel.Title", "裝置錄影轉換"},
        {"after the bad value", "Vantrel.Choice", "選擇"},
        {"last", "Vantrel.Path", "路徑"},
        {"missing", "Vantrel.OutPath", "OutPath"},
    };
    for (const LookupCase& test : cases)
        EXPECT_EQ(CMultiLanguage::LoadLangString(test.strKey), test.strExpected) << test.szName;
    // The exact wrong characters are left open. What counts is that the text is not replaced by
    // the fallback and that the stray byte stays visible as a replacement character.
    const std::string strSpoilt = CMultiLanguage::LoadLangString("Vantrel.Start");
    EXPECT_NE(strSpoilt, "Start") << "a spoilt value is still a text";
    EXPECT_NE(strSpoilt.find("\xEF\xBF\xBD"), std::string::npos) << "the stray byte becomes U+FFFD";
}

TEST_F(MultiLanguageTest, LanguageFileIsReadAnewAtEveryLookup)
{
    WriteLanguageFolder(m_workFolder, "[Option]\nLanguage=2\n");
    CMultiLanguage::InitLanguage();
    ASSERT_EQ(CMultiLanguage::LoadLangString("Vantrel.Start"), "English start");

    // No InitLanguage between the steps: the path stays set, and only the file's content and then
    // its existence change. A cache in LoadLangString would break both expectations.
    WriteText("Language/English.lang", "[String]\nVantrel.Start=Changed\n");
    EXPECT_EQ(CMultiLanguage::LoadLangString("Vantrel.Start"), "Changed");
    fs::remove("Language/English.lang");
    EXPECT_EQ(CMultiLanguage::LoadLangString("Vantrel.Start"), "Start");
}

TEST_F(MultiLanguageTest, ChangingTheCurrentFolderLaterKeepsTheTexts)
{
    WriteLanguageFolder(m_workFolder, "[Option]\nLanguage=1\n");
    CMultiLanguage::InitLanguage();
    const fs::path otherFolder = m_temp / "elsewhere";
    // This folder has its own option file and all three language files, so a second look at the
    // options from here would give "English start".
    WriteLanguageFolder(otherFolder, "[Option]\nLanguage=2\n");

    fs::current_path(otherFolder);

    // The two checks cover different things. Both folders hold the same Simplified Chinese text,
    // so only the absolute path shows that the first folder's file is still meant; the text shows
    // that the choice of language was kept.
    EXPECT_TRUE(fs::path(CMultiLanguage::g_strLangFile).is_absolute());
    EXPECT_EQ(CMultiLanguage::LoadLangString("Vantrel.Start"), "Simp start");
}

// Where the option file and the language files come from, with each in the
// current folder ("work"), the per-user folder ("user"), the data folder
// ("data") or nowhere. Each place's option file chooses a language of its
// own (work English, user Simplified, data Traditional Chinese) and each
// place's language files name their place, so the text shows both choices.
struct PlaceCase {
    const char* szOptionFile;       // the one place of the option file, or ""
    const char* szLanguageFolders;  // the places with a Language folder
    const char* szStartText;
};

TEST_F(MultiLanguageTest, OptionFileAndLanguageFilesAreLookedForEachOnItsOwn)
{
    // Language files are looked for beside the option file first and then in the data folder, but
    // in no third place: an option file in "work" with languages only in "user" gives the
    // fallback. Without an option file the language is Traditional Chinese and only the data
    // folder serves, even if "work" has language files.
    const PlaceCase cases[] = {
        {"work", "work", "work English"},
        {"work", "work data", "work English"},
        {"work", "data", "data English"},
        {"work", "user data", "data English"},
        {"work", "user", "Start"},
        {"work", "", "Start"},
        {"user", "user", "user Simp"},
        {"user", "user data", "user Simp"},
        {"user", "work data", "data Simp"},
        {"user", "data", "data Simp"},
        {"user", "work", "Start"},
        {"data", "data", "data Trad"},
        {"data", "work user data", "data Trad"},
        {"data", "work", "Start"},
        {"", "data", "data Trad"},
        {"", "work user data", "data Trad"},
        {"", "work user", "Start"},
        {"", "", "Start"},
    };
    const std::pair<const char*, const char*> kLanguages[] = {
        {"TradChinese.lang", "Trad"}, {"SimpChinese.lang", "Simp"}, {"English.lang", "English"}};
    // Each place has a different Language value, so the language in the text tells whose option
    // file was read, and the place name in it tells whose language file.
    const std::map<std::string, std::pair<fs::path, std::string>> places = {
        {"work", {m_workFolder, "[Option]\nLanguage=2\n"}},
        {"user", {m_userFolder, "[Option]\nLanguage=1\n"}},
        {"data", {m_dataFolder, "[Option]\nLanguage=0\n"}},
    };
    for (const PlaceCase& test : cases) {
        SCOPED_TRACE(std::string("option file: ") + test.szOptionFile + ", language folders: " + test.szLanguageFolders);
        // The work folder is the current folder and is about to be deleted and made anew, so the
        // process steps out of it first and enters the new one after the loop.
        fs::current_path(m_temp.path());
        for (const auto& [strPlace, place] : places) {
            fs::remove_all(place.first);
            fs::create_directories(place.first);
            if (strPlace == test.szOptionFile)
                WriteText(place.first / "option.ini", place.second);
            // A plain substring search is enough, because none of the three place names occurs in
            // another.
            if (std::string(test.szLanguageFolders).find(strPlace) != std::string::npos)
                for (const auto& [szFile, szLanguage] : kLanguages)
                    WriteText(place.first / "Language" / szFile,
                              "[String]\nVantrel.Start=" + strPlace + " " + szLanguage + "\n");
        }
        fs::current_path(m_workFolder);
        CMultiLanguage::SetLangFile("");

        CMultiLanguage::InitLanguage();

        EXPECT_EQ(CMultiLanguage::LoadLangString("Vantrel.Start"), test.szStartText);
        // Holds even for the cases that end in the fallback: InitLanguage then still stores a full
        // path, just one where no file exists. An empty path would not be absolute.
        EXPECT_TRUE(fs::path(CMultiLanguage::g_strLangFile).is_absolute());
    }
}

// A language folder beside the option file that lacks the chosen language
// leaves that one to the data folder.
TEST_F(MultiLanguageTest, LanguageFileMissingBesideTheOptionFileComesFromTheDataFolder)
{
    // The data folder has all three languages but no option file, while the work folder chooses
    // English and has only Traditional Chinese. Stopping at the first Language folder found would
    // give the fallback instead of "English start".
    WriteLanguageFolder(m_dataFolder, std::nullopt);
    WriteText(m_workFolder / "option.ini", "[Option]\nLanguage=2\n");
    WriteText(m_workFolder / "Language/TradChinese.lang", "[String]\nVantrel.Start=work Trad\n");

    CMultiLanguage::InitLanguage();

    EXPECT_EQ(CMultiLanguage::g_strLangFile, (m_dataFolder / "Language/English.lang").string());
    EXPECT_EQ(CMultiLanguage::LoadLangString("Vantrel.Start"), "English start");
}

// The per-user option file is $XDG_CONFIG_HOME/corvex/option.ini, or
// ~/.config/corvex/option.ini when XDG_CONFIG_HOME is unset, empty or not an
// absolute path.
TEST_F(MultiLanguageTest, PerUserOptionFileFollowsXdgConfigHome)
{
    // Three option files, each with its own language: data Traditional, ~/.config Simplified,
    // XDG_CONFIG_HOME English. Language files exist in the data folder only, so the text depends
    // on the option file alone. The current folder has no option file that could come first.
    WriteLanguageFolder(m_dataFolder, "[Option]\nLanguage=0\n");
    WriteText(m_homeFolder / ".config/corvex/option.ini", "[Option]\nLanguage=1\n");
    WriteText(m_userFolder / "option.ini", "[Option]\nLanguage=2\n");
    const struct {
        const char* szName;
        std::optional<std::string> strConfigHome; // nothing: unset
        const char* szStartText;
    } cases[] = {
        {"XDG_CONFIG_HOME set", m_configFolder.string(), "English start"},
        {"XDG_CONFIG_HOME unset", std::nullopt, "Simp start"},
        {"XDG_CONFIG_HOME empty", "", "Simp start"},
        {"XDG_CONFIG_HOME relative", "config", "Simp start"},
        {"XDG_CONFIG_HOME without an option file", (m_temp / "elsewhere").string(), "Trad start"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.szName);
        // Lives for one case only, so its setting ends with the iteration. The plain unsetenv
        // below is made good by the fixture's own m_configSetting in TearDown.
        std::optional<corvex_test::ScopedEnvironmentVariable> configHome;
        if (test.strConfigHome)
            configHome.emplace("XDG_CONFIG_HOME", *test.strConfigHome);
        else
            unsetenv("XDG_CONFIG_HOME");
        // Puts an English option file exactly where the relative path would lead from the current
        // folder, so "Simp start" shows that the relative value was ignored and not merely found
        // empty.
        if (std::string(test.szName) == "XDG_CONFIG_HOME relative")
            WriteText(m_workFolder / "config/corvex/option.ini", "[Option]\nLanguage=2\n");
        CMultiLanguage::SetLangFile("");

        CMultiLanguage::InitLanguage();

        EXPECT_EQ(CMultiLanguage::LoadLangString("Vantrel.Start"), test.szStartText);
    }
}

TEST_F(MultiLanguageTest, BuildTreeDataFolderServesWithoutAnOverride)
{
    // Takes away the fixture's override, so the data folder is found by where the test program
    // itself is. TearDown puts the variable back through m_dataDirSetting.
    unsetenv("CORVEX_DATA_DIR");

    CMultiLanguage::InitLanguage();

    const fs::path shippedLanguageFolder = corvex_test::SourceDir() / "res" / "Language";
    EXPECT_EQ(fs::path(CMultiLanguage::g_strLangFile).parent_path(), shippedLanguageFolder);
    EXPECT_TRUE(fs::is_regular_file(CMultiLanguage::g_strLangFile));
    // The shipped file has to hold a real text for this key: "Title" is what the fallback would
    // give.
    EXPECT_NE(CMultiLanguage::LoadLangString("Vantrel.Title"), "Title");
}

// Where a program's data folder is, by where the program is: an installed
// program's own share/corvex, wherever it was installed (also inside the
// build tree, as a package being made is), the source tree's res/ for a
// program of the build tree only, and otherwise the configured place.
TEST_F(MultiLanguageTest, ProgramDataFolderBelongsToTheProgram)
{
    // No program file is created at any of these places; the answer depends on the given path and
    // on whether share/corvex exists next to its bin folder.
    const fs::path prefix = m_temp / "prefix";
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share/corvex");
    // This folder is in the build tree, which several test processes may share, so the process id
    // keeps their names apart. It lies outside m_temp and is therefore removed at the end of the
    // test; the checks in between are EXPECT, which do not leave the test early.
    const fs::path buildPrefix = corvex_test::BinaryDir() / ("test-prefix-" + std::to_string(getpid()));
    fs::create_directories(buildPrefix / "share/corvex");
    const fs::path sourceData = corvex_test::SourceDir() / "res";
    // The order of the rules shows in the second case: a share/corvex of its own wins over being
    // in the build tree. The "-other" path begins with the same characters as the build tree but
    // is a different folder, so a plain comparison of string beginnings would wrongly accept it.
    const struct {
        const char* szName;
        fs::path program;
        fs::path expected;
    } cases[] = {
        {"installed", prefix / "bin/Corvex", prefix / "share/corvex"},
        {"installed inside the build tree", buildPrefix / "bin/Corvex", buildPrefix / "share/corvex"},
        {"in the build tree", corvex_test::BinaryDir() / "app/Corvex", sourceData},
        {"elsewhere without data", m_temp / "elsewhere/bin/Corvex", CORVEX_TEST_INSTALL_DATA_DIR},
        {"beside the build tree, not in it", corvex_test::BinaryDir().string() + "-other/app/Corvex",
         CORVEX_TEST_INSTALL_DATA_DIR},
        {"unknown", fs::path(), CORVEX_TEST_INSTALL_DATA_DIR},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgramDataFolder(c.program), c.expected) << c.szName;
    fs::remove_all(buildPrefix);
}

// The locale of Qt's texts follows the language file in use.
TEST_F(MultiLanguageTest, LocaleNameFollowsTheLanguageFile)
{
    // Nothing is written at these paths, so the locale comes from the file's name alone. An
    // unknown name and no file at all both give an empty locale.
    const struct {
        const char* szLangFile;
        const char* szLocale;
    } cases[] = {
        {"/d/Language/TradChinese.lang", "zh_TW"},
        {"/d/Language/SimpChinese.lang", "zh_CN"},
        {"/d/Language/English.lang", "en"},
        {"/d/Language/Other.lang", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        CMultiLanguage::SetLangFile(c.szLangFile);
        EXPECT_EQ(CMultiLanguage::LocaleName(), c.szLocale) << c.szLangFile;
    }
}

} // namespace
