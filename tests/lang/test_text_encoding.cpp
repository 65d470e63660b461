/*
 * Pins down three byte-level rules: what counts as valid UTF-8, how text in either encoding
 * becomes UTF-8, and where a text may be cut. Decoding builds on the first rule, since valid UTF-8
 * is kept and other input is read as GBK. Some expected texts are plain literals, so this source
 * has to be compiled as UTF-8.
 */
#include "lang/text_encoding.h"

#include <gtest/gtest.h>

namespace {

struct Utf8Case {
    const char* szName;
    std::string strBytes;
    bool bValid;
};

TEST(TextEncoding, RecognisesWellFormedUtf8Only)
{
    // C0 AF would spell the slash, U+002F, in two bytes although one is enough. ED A0 80 would be
    // U+D800, the first surrogate, and F4 90 80 80 would be U+110000, one past the highest code
    // point.
    const Utf8Case cases[] = {
        {"empty", "", true},
        {"ascii", "Vantrel.Start=Start", true},
        {"two, three and four bytes", "\xD0\x92\xE5\xBC\x80\xF0\x9F\x98\x80", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", true},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"lone continuation byte", "a\x80" "b", false},
        {"sequence cut at the end", "\xE5\xBC", false},
        {"lead byte followed by ascii", "\xE5" "ab", false},
        {"GBK text", "\xBF\xAA\xCA\xBC", false},
    };
    for (const Utf8Case& test : cases)
        EXPECT_EQ(IsValidUtf8(test.strBytes), test.bValid) << test.szName;
}

struct DecodeCase {
    const char* szName;
    std::string strBytes;
    std::string strUtf8;
};

TEST(TextEncoding, DecodesNonUtf8TextAsGbk)
{
    // A GBK trail byte may look like ascii: 5F alone is an underscore, yet E9 5F is one character,
    // so bytes must be taken in pairs.
    const DecodeCase cases[] = {
        {"utf-8 kept", "\xE5\xBC\x80\xE5\xA7\x8B", "\xE5\xBC\x80\xE5\xA7\x8B"},
        {"byte order mark dropped", "\xEF\xBB\xBF[String]", "[String]"},
        {"Cyrillic in GB2312", "\xA7\xA3\xA7\xDA\xA7\xD5\x20\x31", "Вид 1"},
        {"simplified Chinese in GBK", "\xBF\xAA\xCA\xBC\xD7\xAA\xBB\xBB", "开始转换"},
        {"GBK trail byte in the ascii range", "\xE9\x5F", "開"},
        {"code page 936 euro sign", "\x80", "€"},
        {"byte that starts no GBK character", "a=\xFF" "b", "a=\xEF\xBF\xBD" "b"},
        {"GBK character cut at the end", "x\xBF", "x\xEF\xBF\xBD"},
    };
    for (const DecodeCase& test : cases)
        EXPECT_EQ(DecodeToUtf8(test.strBytes), test.strUtf8) << test.szName;
}

TEST(TextEncoding, DecodesLongGbkTextsWhole)
{
    std::string strGbk, strUtf8;
    // The 2000 pairs make 4000 bytes of input and 6000 bytes of output, so the result outgrows its
    // source.
    for (int i = 0; i < 2000; ++i) {
        strGbk += "\xBF\xAA";
        strUtf8 += "开";
    }
    EXPECT_EQ(DecodeToUtf8(strGbk), strUtf8);
}

struct TruncateCase {
    const char* szName;
    std::string strText;
    std::size_t nMaxBytes;
    std::string strExpected;
};

TEST(TextEncoding, TruncatesOnCharacterBoundaries)
{
    // "ab开始" takes 2 + 3 + 3 = 8 bytes. A limit of 4 falls inside 开, which is then dropped whole
    // and leaves 2 bytes; a limit of 5 ends right after it. The result may be shorter than the
    // limit but not longer.
    const TruncateCase cases[] = {
        {"shorter text kept", "Start", 299, "Start"},
        {"exact length kept", "abc", 3, "abc"},
        {"ascii cut", "abcdef", 4, "abcd"},
        {"cut inside a three-byte character", "ab开始", 4, "ab"},
        {"cut after a whole character", "ab开始", 5, "ab开"},
        {"cut inside a four-byte character", "a\xF0\x9F\x98\x80", 4, "a"},
        {"zero bytes", "abc", 0, ""},
    };
    for (const TruncateCase& test : cases)
        EXPECT_EQ(TruncateUtf8(test.strText, test.nMaxBytes), test.strExpected) << test.szName;
}

} // namespace
