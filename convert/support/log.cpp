#include "convert/support/log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <utility>

namespace {

std::mutex g_logMutex;
std::FILE* g_pLogStream = stdout;
std::atomic<int> g_nMaxLevel{static_cast<int>(LogLevel::kInfo)};
thread_local std::string t_strTag;
thread_local bool t_bAtLineStart = true;
// FFmpeg hands over a line in pieces; they are gathered so that the line is
// written whole.
thread_local std::string t_strFfmpegLine;

void Write(const std::string& strText)
{
    if (strText.empty())
        return;
    const std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_pLogStream == nullptr)
        return;
    if (t_bAtLineStart && !t_strTag.empty())
        std::fprintf(g_pLogStream, "[%s] ", t_strTag.c_str());
    std::fputs(strText.c_str(), g_pLogStream);
    std::fflush(g_pLogStream);
    t_bAtLineStart = strText.back() == '\n';
}

LogLevel LevelOfFfmpeg(int nLevel)
{
    if (nLevel <= AV_LOG_ERROR)
        return LogLevel::kError;
    return nLevel <= AV_LOG_INFO ? LogLevel::kInfo : LogLevel::kDebug;
}

void ForwardFfmpegLine(void* pClass, int nLevel, const char* szFormat, va_list args)
{
    const LogLevel level = LevelOfFfmpeg(nLevel);
    if (!LogEnabled(level))
        return;
    thread_local int nPrintPrefix = 1;
    char szLine[1024];
    av_log_format_line2(pClass, nLevel, szFormat, args, szLine, sizeof szLine, &nPrintPrefix);
    t_strFfmpegLine += szLine;
    if (!t_strFfmpegLine.empty() && t_strFfmpegLine.back() == '\n') {
        Write(t_strFfmpegLine);
        t_strFfmpegLine.clear();
    }
}

} // namespace

void SetLogStream(std::FILE* pStream)
{
    const std::lock_guard<std::mutex> lock(g_logMutex);
    g_pLogStream = pStream;
}

void SetLogLevel(LogLevel maxLevel)
{
    g_nMaxLevel = static_cast<int>(maxLevel);
    constexpr int kFfmpegLevels[] = {AV_LOG_ERROR, AV_LOG_INFO, AV_LOG_DEBUG};
    av_log_set_level(kFfmpegLevels[static_cast<int>(maxLevel)]);
}

bool LogEnabled(LogLevel level) { return static_cast<int>(level) <= g_nMaxLevel; }

void CorvexLog(LogLevel level, const char* szFormat, ...)
{
    if (!LogEnabled(level))
        return;
    char szLine[2048];
    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(szLine, sizeof szLine, szFormat, args);
    va_end(args);
    Write(szLine);
}

CScopedLogTag::CScopedLogTag(std::string strTag) : m_strPrevious(std::exchange(t_strTag, std::move(strTag))) {}

CScopedLogTag::~CScopedLogTag() { t_strTag = std::move(m_strPrevious); }

void ForwardFfmpegLog()
{
    static std::once_flag s_forwarding;
    std::call_once(s_forwarding, [] { av_log_set_callback(ForwardFfmpegLine); });
}
