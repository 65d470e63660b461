#include "convert/support/log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <utility>

namespace {

struct Destination {
    std::FILE* pStream = stdout;
    LogLineWriter writeLine = nullptr; // in place of the stream when set
};

// The log's own state. g_logMutex is held only to read or change it, never
// while writing, so that the stream's or the writer's own locks are never
// taken under it.
std::mutex g_logMutex;
std::condition_variable g_earlierWritesDone;
Destination g_destination;
std::uint64_t g_nGeneration = 0; // counts the changes of destination
int g_nWritingCurrent = 0;       // writes under way to g_destination
int g_nWritingEarlier = 0;       // writes under way to destinations since replaced
std::atomic<int> g_nMaxLevel{static_cast<int>(LogLevel::kInfo)};

thread_local std::string t_strTag;
thread_local bool t_bAtLineStart = true;
// FFmpeg hands over a line in pieces; they are gathered so that the line is
// written whole.
thread_local std::string t_strFfmpegLine;
// What a line writer has not been given yet: the start of a line.
thread_local std::string t_strPendingLine;

// One write, to the destination in use when it began.
class CWrite {
public:
    CWrite()
    {
        const std::lock_guard<std::mutex> lock(g_logMutex);
        m_destination = g_destination;
        m_nGeneration = g_nGeneration;
        ++g_nWritingCurrent;
    }
    ~CWrite()
    {
        const std::lock_guard<std::mutex> lock(g_logMutex);
        if (m_nGeneration == g_nGeneration)
            --g_nWritingCurrent;
        else if (--g_nWritingEarlier == 0)
            g_earlierWritesDone.notify_all();
    }
    CWrite(const CWrite&) = delete;
    CWrite& operator=(const CWrite&) = delete;
    const Destination& To() const { return m_destination; }

private:
    Destination m_destination;
    std::uint64_t m_nGeneration = 0;
};

void SetDestination(const Destination& destination)
{
    std::unique_lock<std::mutex> lock(g_logMutex);
    g_destination = destination;
    ++g_nGeneration;
    g_nWritingEarlier += std::exchange(g_nWritingCurrent, 0);
    g_earlierWritesDone.wait(lock, [] { return g_nWritingEarlier == 0; });
}

void WriteLines(LogLineWriter writeLine, const std::string& strText)
{
    t_strPendingLine += strText;
    std::size_t nStart = 0;
    for (std::size_t nEnd = t_strPendingLine.find('\n'); nEnd != std::string::npos;
         nEnd = t_strPendingLine.find('\n', nStart)) {
        writeLine(t_strTag, t_strPendingLine.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    t_strPendingLine.erase(0, nStart);
}

// A stream's piece is made whole (tag and text) before anything is written;
// a line writer gets the tag apart.
void Write(const std::string& strText)
{
    if (strText.empty())
        return;
    const CWrite write;
    const Destination& to = write.To();
    if (to.writeLine != nullptr) {
        WriteLines(to.writeLine, strText);
    } else if (to.pStream != nullptr) {
        const std::string strPiece = t_bAtLineStart && !t_strTag.empty() ? "[" + t_strTag + "] " + strText : strText;
        std::fputs(strPiece.c_str(), to.pStream);
        std::fflush(to.pStream);
    } else {
        return;
    }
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

void SetLogStream(std::FILE* pStream) { SetDestination({pStream, nullptr}); }

void SetLogLineWriter(LogLineWriter writeLine) { SetDestination({nullptr, writeLine}); }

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
