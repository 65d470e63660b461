/*
 * Checks the language and option files in the res folder of the source tree, so a failure here
 * usually points at the data and not at the reader. One parameterised fixture runs the same three
 * checks on each language file: its encoding, its texts, and two values it must not hold. The last
 * test turns the number in option.ini into a file name by its position in the shared list.
 */
#include "lang/multi_language.h"
#include "lang/profile_reader.h"
#include "lang/text_encoding.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Every key of the tool's own module.
const char* const kVantrelKeys[] = {
    "Vantrel.Title",          "Vantrel.VideoPath",      "Vantrel.Start",         "Vantrel.Choice",
    "Vantrel.OutPath",        "Vantrel.Path",           "Vantrel.AudioPATH",     "Vantrel.NoVideoFile",
    "Vantrel.NoPath",         "Vantrel.StartTranslate", "Vantrel.TranslateData", "Vantrel.AnalyFail",
    "Vantrel.TranslateAudio", "Vantrel.AudioNotSupport", "Vantrel.CreateVideo",  "Vantrel.TranslateSuccess",
    "Vantrel.TranslateFail",  "Vantrel.TranslateOver",
};

const char* const kShippedLanguageFiles[] = {"TradChinese.lang", "SimpChinese.lang", "English.lang"};

fs::path ShippedDataFolder() { return corvex_test::SourceDir() / "res"; }

class ShippedLanguageFile : public testing::TestWithParam<const char*> {
protected:
    fs::path File() const { return ShippedDataFolder() / "Language" / GetParam(); }
};

TEST_P(ShippedLanguageFile, IsUtf8)
{
    EXPECT_TRUE(IsValidUtf8(corvex_test::ReadFileText(File())));
}

TEST_P(ShippedLanguageFile, GivesEveryOwnKeyAText)
{
    const std::string strText = corvex_test::ReadFileText(File());
    for (const char* szKey : kVantrelKeys) {
        const std::optional<std::string> strValue = FindProfileValue(strText, "String", szKey);
        // Asserted, not just expected, because the lines below dereference the value.
        ASSERT_TRUE(strValue.has_value()) << szKey;
        EXPECT_FALSE(strValue->empty()) << szKey;
        // The limit is in bytes, not characters: 299 bytes hold at most 99 three-byte Chinese
        // characters.
        EXPECT_LE(strValue->size(), 299u) << szKey << " would be cut";
    }
}

TEST_P(ShippedLanguageFile, AsksForNoReplacementFont)
{
    // The file is set by a static call, so the choice is not tied to this fixture; it is replaced
    // at the end so that later tests do not go on reading this file.
    CMultiLanguage::SetLangFile(File().string().c_str());
    EXPECT_NE(CMultiLanguage::LoadLangString("Desktop.Split1"), "Вид 1");
    EXPECT_NE(CMultiLanguage::LoadLangString("Error.ChangeFont"), "ChangeF");
    CMultiLanguage::SetLangFile("");
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedLanguageFile, testing::ValuesIn(kShippedLanguageFiles),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the extension is dropped: English.lang becomes English.
                             return fs::path(info.param).stem().string();
                         });

TEST(ShippedOptionFile, SelectsAShippedLanguageFile)
{
    // The default -1 lies outside the valid range, so a missing file or key fails the next check.
    // Both bounds are asserted before the number is used as an index.
    const int nLanguage = ReadProfileInt((ShippedDataFolder() / "option.ini").string(), "Option", "Language", -1);
    ASSERT_GE(nLanguage, 0);
    ASSERT_LT(nLanguage, 3);
    EXPECT_TRUE(fs::is_regular_file(ShippedDataFolder() / "Language" / kShippedLanguageFiles[nLanguage]));
}

} // namespace
