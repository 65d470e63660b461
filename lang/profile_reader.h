#pragma once
#include <optional>
#include <string>
#include <string_view>

// Reads single values from profile (INI) texts: "[Section]" lines and
// "key=value" lines.
//
// Reading rules: section and key names are compared without regard to letter
// case (ASCII); blanks (spaces, tabs) around names and values are dropped,
// then one pair of matching quotation marks (" or ') around a value is
// removed; a line whose first non-blank character is ';' is a comment, and
// there are no comments after a value; lines without '=' and lines with an
// empty key name are no entries; a section named more than once is read as
// one, and the first entry of a repeated key wins. Integers are read from the
// leading digits of the value, after an optional sign; a value that does not
// start with a digit, or one out of the int range, gives the default.
// Each value is decoded to UTF-8 on its own (lang/text_encoding.h): one that
// is valid UTF-8 as it stands, any other from code page 936. A byte that is
// not UTF-8, in a comment or in another value, thus spoils no other value; a
// file may even mix the two encodings line by line. The names and the file's
// layout are ASCII in both, and no byte of a GBK character is a line ending,
// a blank, '=' or ';', so the text is read in its own bytes.

// The value of strKey in strSection of a profile text, or nothing when the
// section or the key is missing. A leading byte order mark is passed over.
std::optional<std::string> FindProfileValue(std::string_view strText, std::string_view strSection,
                                            std::string_view strKey);

// The value from the file, or strDefault when the file cannot be read or the
// section or key is missing, or the value is empty.
std::string ReadProfileString(const std::string& strFile, std::string_view strSection,
                              std::string_view strKey, const std::string& strDefault);
int ReadProfileInt(const std::string& strFile, std::string_view strSection, std::string_view strKey,
                   int nDefault);

// The leading integer of a profile value, or nDefault.
int ParseProfileInt(std::string_view strValue, int nDefault);
