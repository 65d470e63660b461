#include "lang/multi_language.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

void WriteText(const fs::path& path, const std::string& strText)
{
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    corvex_test::WriteFileText(path, strText);
}

// A private current folder for each test, the language state of a freshly
// started program, and an empty data folder, so that nothing outside the test
// is read. Everything is put back afterwards.
class MultiLanguageTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(m_dataFolder);
        m_dataDirSetting.emplace("CORVEX_DATA_DIR", m_dataFolder.string());
        fs::create_directories(m_workFolder);
        m_inWorkFolder.emplace(m_workFolder);
        CMultiLanguage::SetLangFile("");
    }
    void TearDown() override
    {
        m_inWorkFolder.reset();
        m_dataDirSetting.reset();
        CMultiLanguage::SetLangFile("");
    }

    // The option file and three language files, each with its own Start text.
    static void WriteLanguageFolder(const fs::path& folder, const std::optional<std::string>& strOptionText)
    {
        if (strOptionText)
            WriteText(folder / "option.ini", *strOptionText);
        WriteText(folder / "Language/TradChinese.lang", "[String]\nVantrel.Start=Trad start\n");
        WriteText(folder / "Language/SimpChinese.lang", "[String]\nVantrel.Start=Simp start\n");
        WriteText(folder / "Language/English.lang", "[String]\nVantrel.Start=English start\n");
    }

    corvex_test::TempDir m_temp;
    const fs::path m_workFolder = m_temp / "work";
    const fs::path m_dataFolder = m_temp / "data";
    std::optional<corvex_test::ScopedCurrentFolder> m_inWorkFolder;
    std::optional<corvex_test::ScopedEnvironmentVariable> m_dataDirSetting;
};

struct OptionCase {
    const char* szName;
    std::optional<std::string> strOptionText; // nothing: no option file
    const char* szLanguageFile;               // empty: no language file in use
    const char* szStartText;
};

TEST_F(MultiLanguageTest, OptionValueSelectsTheLanguageFile)
{
    const OptionCase cases[] = {
        {"no option file", std::nullopt, "TradChinese.lang", "Trad start"},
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
        CMultiLanguage::SetLangFile("");

        CMultiLanguage::InitLanguage();

        const std::string strExpectedFile =
            *test.szLanguageFile ? (m_workFolder / "Language" / test.szLanguageFile).string() : "";
        EXPECT_EQ(CMultiLanguage::g_strLangFile, strExpectedFile);
        EXPECT_EQ(CMultiLanguage::LoadLangString("Vantrel.Start"), test.szStartText);
    }
}

struct LookupCase {
    const char* szName;
    std::string strKey;
    std::string strExpected;
};

TEST_F(MultiLanguageTest, LookupFallsBackToTheTextAfterTheFirstDot)
{
    const std::string strLong(400, 'x');
    WriteText("option.ini", "[Option]\nLanguage=2\n");
    WriteText("Language/English.lang",
              "[String]\n"
              "Vantrel.Start=Start now\n"
              "Vantrel.Empty=\n"
              "Vantrel.Blank=   \n"
              "Module.Name.Sub=Two dots\n"
              "Vantrel.Long="
                  + strLong + "\n" + "Vantrel.LongUtf8=" + std::string(298, 'y') + "开始\n");
    CMultiLanguage::InitLanguage();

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
    WriteLanguageFolder(m_workFolder, "[Option]\nLanguage=2\n");

    EXPECT_EQ(CMultiLanguage::g_strLangFile, "");
    EXPECT_EQ(CMultiLanguage::LoadLangString("Vantrel.Start"), "Start");
    CMultiLanguage::InitLanguage();
    EXPECT_EQ(CMultiLanguage::LoadLangString("Vantrel.Start"), "English start");
}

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

TEST_F(MultiLanguageTest, LanguageFileIsReadAnewAtEveryLookup)
{
    WriteLanguageFolder(m_workFolder, "[Option]\nLanguage=2\n");
    CMultiLanguage::InitLanguage();
    ASSERT_EQ(CMultiLanguage::LoadLangString("Vantrel.Start"), "English start");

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
    WriteLanguageFolder(otherFolder, "[Option]\nLanguage=2\n");

    fs::current_path(otherFolder);

    EXPECT_TRUE(fs::path(CMultiLanguage::g_strLangFile).is_absolute());
    EXPECT_EQ(CMultiLanguage::LoadLangString("Vantrel.Start"), "Simp start");
}

struct FolderCase {
    const char* szName;
    bool bOptionFileHere;
    bool bLanguageFolderHere;
    const char* szExpectedFolder; // "work" or "data"
    const char* szStartText;
};

TEST_F(MultiLanguageTest, DataFolderServesWhenTheCurrentFolderHasNeitherFile)
{
    WriteLanguageFolder(m_dataFolder, "[Option]\nLanguage=1\n");
    const FolderCase cases[] = {
        {"neither here", false, false, "data", "Simp start"},
        {"only the option file here", true, false, "work", "Start"},
        {"only the language folder here", false, true, "work", "Trad start"},
        {"both here", true, true, "work", "English start"},
    };
    for (const FolderCase& test : cases) {
        SCOPED_TRACE(test.szName);
        fs::current_path(m_temp.path());
        fs::remove_all(m_workFolder);
        fs::create_directories(m_workFolder);
        fs::current_path(m_workFolder);
        if (test.bOptionFileHere)
            WriteText(m_workFolder / "option.ini", "[Option]\nLanguage=2\n");
        if (test.bLanguageFolderHere)
            WriteLanguageFolder(m_workFolder, std::nullopt);

        CMultiLanguage::InitLanguage();

        const fs::path expectedFolder = std::string(test.szExpectedFolder) == "data" ? m_dataFolder : m_workFolder;
        EXPECT_EQ(fs::path(CMultiLanguage::g_strLangFile).parent_path(), expectedFolder / "Language");
        EXPECT_EQ(CMultiLanguage::LoadLangString("Vantrel.Start"), test.szStartText);
    }
}

TEST_F(MultiLanguageTest, BuildTreeDataFolderServesWithoutAnOverride)
{
    unsetenv("CORVEX_DATA_DIR");

    CMultiLanguage::InitLanguage();

    const fs::path shippedLanguageFolder = corvex_test::SourceDir() / "res" / "Language";
    EXPECT_EQ(fs::path(CMultiLanguage::g_strLangFile).parent_path(), shippedLanguageFolder);
    EXPECT_TRUE(fs::is_regular_file(CMultiLanguage::g_strLangFile));
    EXPECT_NE(CMultiLanguage::LoadLangString("Vantrel.Title"), "Title");
}

} // namespace
