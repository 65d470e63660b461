/*
 * Exercises the profile reader at three levels: finding a value in text held in memory, turning a
 * value into an integer, and reading either kind from a file with a default. The first three tests
 * are tables, each run by one loop that goes on after a failing row and prints that row's name or
 * value. In-memory lookups tell an absent key from one that is present but empty, while the file
 * functions answer both with the default.
 */
#include "lang/profile_reader.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct FindCase {
    const char* szName;
    std::string strText;
    const char* szSection;
    const char* szKey;
    // nullopt means that no key was found; an empty string means that the key is there with
    // nothing after its equals sign.
    std::optional<std::string> strExpected;
};

TEST(ProfileReader, FindsValuesByTheUsualProfileRules)
{
    // Section and key names are compared without regard to case, and the search goes on past the
    // first section of a name: with a=1 under [String] and k=later under a second [STRING], k
    // still gives later. Quotes go only as a matching pair, so a single quote character stays. A
    // semicolon starts a comment only as the first non-blank character of a line; in "a ; b" it
    // belongs to the value.
    const FindCase cases[] = {
        {"plain entry", "[String]\nVantrel.Start=Go\n", "String", "Vantrel.Start", "Go"},
        {"names without regard to case", "[string]\nVANTREL.START=Go\n", "String", "Vantrel.Start", "Go"},
        {"value keeps its letter case", "[String]\nk=MiXeD\n", "String", "k", "MiXeD"},
        {"blanks around names and values", "  [ String ]  \n \t k \t=  two words \t\n", "String", "k", "two words"},
        {"double quotes removed", "[String]\nk=\" padded \"\n", "String", "k", " padded "},
        {"single quotes removed", "[String]\nk='quoted'\n", "String", "k", "quoted"},
        {"unmatched quotes kept", "[String]\nk=\"open'\n", "String", "k", "\"open'"},
        {"one quote kept", "[String]\nk=\"\n", "String", "k", "\""},
        {"inner quotes kept", "[String]\nk=say \"hi\"\n", "String", "k", "say \"hi\""},
        {"first repeated key wins", "[String]\nk=first\nk=second\n", "String", "k", "first"},
        {"repeated section read as one", "[String]\na=1\n[Other]\nk=other\n[STRING]\nk=later\n", "String", "k", "later"},
        {"key of another section", "[Other]\nk=v\n", "String", "k", std::nullopt},
        {"key before any section", "k=v\n[String]\n", "String", "k", std::nullopt},
        {"missing section", "", "String", "k", std::nullopt},
        {"missing key", "[String]\nother=v\n", "String", "k", std::nullopt},
        {"empty value is present", "[String]\nk=\n", "String", "k", ""},
        {"equals sign inside the value", "[String]\nk=a=b\n", "String", "k", "a=b"},
        {"semicolon inside the value", "[String]\nk=a ; b\n", "String", "k", "a ; b"},
        {"comment line", "[String]\n;k=commented\nk=real\n", "String", "k", "real"},
        {"indented comment line", "[String]\n  ; k=commented\n", "String", "k", std::nullopt},
        {"line without equals sign", "[String]\nk\nk=v\n", "String", "k", "v"},
        {"empty key name never matches", "[String]\n=v\n", "String", "", std::nullopt},
        {"CRLF line endings", "[String]\r\nk=v\r\nn=w\r\n", "String", "k", "v"},
        {"last line without line ending", "[String]\nk=v", "String", "k", "v"},
        {"text after the closing bracket", "[String] ; note\nk=v\n", "String", "k", "v"},
        {"dots in key names", "[String]\nA.B.C=v\n", "String", "A.B.C", "v"},
        {"utf-8 value", "[String]\nk=开始转换\n", "String", "k", "开始转换"},
    };
    for (const FindCase& test : cases)
        EXPECT_EQ(FindProfileValue(test.strText, test.szSection, test.szKey), test.strExpected) << test.szName;
}

// Each value is decoded on its own: a byte that is not UTF-8 spoils the value
// it stands in, and no other.
TEST(ProfileReader, DecodesEachValueOnItsOwn)
{
    // The byte order mark stands right before the first bracket, so [String] is found only if the
    // mark is skipped. The literal is split after \xFF because a hex escape takes every hex digit
    // that follows and would swallow "cd".
    const std::string strText = "\xEF\xBB\xBF[String]\n"
                                "; a comment with a stray \xFF byte\n"
                                "utf8=开始转换\n"
                                "gbk=\xBF\xAA\xCA\xBC\n"
                                "bad=ab\xFF" "cd\n"
                                "quoted=\"\xBF\xAA\"\n"
                                "after=Вид 1\n"
                                "[Other\xFF]\n"
                                "k=other\n";
    // In "ab", FF, "cd" the FF makes the value invalid as UTF-8, so the whole value is read as
    // GBK. FF starts no GBK character and becomes U+FFFD (EF BF BD), with the letters around it
    // kept. A section name with such a byte no longer equals Other, so its key is not found.
    const FindCase cases[] = {
        {"utf-8 value after a bad comment", strText, "String", "utf8", "开始转换"},
        {"gbk value beside utf-8 ones", strText, "String", "gbk", "开始"},
        {"value with a bad byte, read as gbk", strText, "String", "bad", "ab\xEF\xBF\xBD" "cd"},
        {"gbk value in quotes", strText, "String", "quoted", "开"},
        {"utf-8 value after the bad one", strText, "String", "after", "Вид 1"},
        {"section with a bad byte in its name", strText, "Other", "k", std::nullopt},
    };
    for (const FindCase& test : cases)
        EXPECT_EQ(FindProfileValue(test.strText, test.szSection, test.szKey), test.strExpected) << test.szName;
}

struct IntCase {
    const char* szValue;
    int nExpected;
};

TEST(ProfileReader, ReadsIntegersFromLeadingDigits)
{
    // No row expects 7 as a parsed number, so a result of 7 can only be the default.
    constexpr int kDefault = 7;
    // One optional sign and the digits right after it are read, up to the first other character:
    // "1.5" gives 1, and "0x10" gives 0 because the x ends the number. Without a digit there the
    // default comes back. A number too large for int also gives the default instead of being
    // clamped, while both limits of int still parse.
    const IntCase cases[] = {
        {"0", 0},
        {"2", 2},
        {"12", 12},
        {"2abc", 2},
        {"1.5", 1},
        {"0x10", 0},
        {"-1", -1},
        {"+3", 3},
        {"", kDefault},
        {"abc", kDefault},
        {"-", kDefault},
        {"+", kDefault},
        {"- 1", kDefault},
        {"99999999999", kDefault},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
    };
    for (const IntCase& test : cases)
        EXPECT_EQ(ParseProfileInt(test.szValue, kDefault), test.nExpected) << '"' << test.szValue << '"';
}

TEST(ProfileReader, ReadsFilesWithDefaults)
{
    corvex_test::TempDir folder;
    const std::string strFile = (folder / "a.ini").string();
    // This file is never created, so each read from it has to fall back to the default.
    const std::string strMissing = (folder / "missing.ini").string();
    const std::string strGbkFile = (folder / "gbk.ini").string();
    const std::string strText = "[Option]\nLanguage=2\nEmpty=\nWord=abc\n";
    corvex_test::WriteFileText(strFile, strText);
    corvex_test::WriteFileBytes(strGbkFile, {'[', 'S', ']', '\n', 'k', '=', 0xBF, 0xAA, 0xCA, 0xBC, '\n'});

    EXPECT_EQ(ReadProfileInt(strFile, "Option", "Language", 0), 2);
    // Five ways of having no number follow: an absent key, an empty value, a word, an absent file
    // and a folder. The default 5 differs from the stored 2, so the two cannot be confused.
    EXPECT_EQ(ReadProfileInt(strFile, "Option", "Missing", 5), 5);
    EXPECT_EQ(ReadProfileInt(strFile, "Option", "Empty", 5), 5);
    EXPECT_EQ(ReadProfileInt(strFile, "Option", "Word", 5), 5);
    EXPECT_EQ(ReadProfileInt(strMissing, "Option", "Language", 5), 5);
    EXPECT_EQ(ReadProfileInt(folder.path().string(), "Option", "Language", 5), 5) << "a folder is no file";

    EXPECT_EQ(ReadProfileString(strFile, "Option", "Word", "dflt"), "abc");
    EXPECT_EQ(ReadProfileString(strFile, "Option", "Empty", "dflt"), "dflt");
    EXPECT_EQ(ReadProfileString(strFile, "Other", "Word", "dflt"), "dflt");
    EXPECT_EQ(ReadProfileString(strMissing, "Option", "Word", "dflt"), "dflt");
    EXPECT_EQ(ReadProfileString(strGbkFile, "S", "k", ""), "开始");
}

} // namespace
