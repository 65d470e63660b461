#pragma once
#include <cstdint>
#include <string>

// Formats seconds since the epoch as local time with a strftime pattern.
// Empty when the pattern is absent, the conversion fails or the result is
// empty or longer than 127 characters.
std::string FormatLocalTime(std::int64_t tm, const char* szFormat);
