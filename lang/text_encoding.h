#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Narrow texts are UTF-8 on this platform. Texts written for the tool in
// code page 936 (GBK) are turned into UTF-8 when they are read.

bool IsValidUtf8(std::string_view strText);

// The text in UTF-8: a valid UTF-8 text as it stands (without a leading byte
// order mark), anything else decoded from code page 936. A byte that is no
// part of a GBK character becomes U+FFFD.
std::string DecodeToUtf8(std::string_view strText);

// The text without a leading UTF-8 byte order mark.
std::string_view WithoutByteOrderMark(std::string_view strText);

// The text cut to at most nMaxBytes bytes, never in the middle of a UTF-8
// character.
std::string TruncateUtf8(std::string_view strText, std::size_t nMaxBytes);
