/*
 * Formats diagnostics onto one process-wide stream and flushes after each call, so lines are not
 * left in the buffer.
 */
#include "convert/log.h"

#include <cstdarg>

namespace {
std::FILE* g_pLogStream = stdout;
}

void SetLogStream(std::FILE* pStream) { g_pLogStream = pStream; }

void CorvexLog(const char* szFormat, ...)
{
    if (g_pLogStream == nullptr)
        return;
    va_list args;
    va_start(args, szFormat);
    std::vfprintf(g_pLogStream, szFormat, args);
    va_end(args);
    std::fflush(g_pLogStream);
}
