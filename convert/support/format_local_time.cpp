/*
 * Converts through localtime_r into a std::tm of the call's own, then strftime into a local
 * buffer, so concurrent calls share no result storage here.
 */
#include "convert/support/format_local_time.h"

#include <ctime>

std::string FormatLocalTime(std::int64_t tm, const char* szFormat)
{
    if (szFormat == nullptr)
        return {};
    const std::time_t tTime = static_cast<std::time_t>(tm);
    std::tm tmLocal{};
    if (localtime_r(&tTime, &tmLocal) == nullptr)
        return {};
    char szBuffer[128];
    const std::size_t nLength = std::strftime(szBuffer, sizeof szBuffer, szFormat, &tmLocal);
    return nLength == 0 ? std::string() : std::string(szBuffer, nLength);
}
