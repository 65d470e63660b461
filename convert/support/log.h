#pragma once
#include <cstdio>
#include <string>

// Diagnostics for developers (never messages for the user), with levels.
// The front end chooses the stream (standard output by default, nullptr
// silences them) and the most detailed level written (info by default).
// Lines of concurrent conversions never mix: each line is written whole,
// tagged with the conversion it belongs to.
enum class LogLevel { kError = 0, kInfo = 1, kDebug = 2 };

void SetLogStream(std::FILE* pStream);
void SetLogLevel(LogLevel maxLevel);
bool LogEnabled(LogLevel level);
void CorvexLog(LogLevel level, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));

// Tags the lines logged on this thread while it lives ("[cam1.h264] ...");
// FFmpeg's lines are forwarded with the tag of the thread that caused them.
class CScopedLogTag {
public:
    explicit CScopedLogTag(std::string strTag);
    ~CScopedLogTag();
    CScopedLogTag(const CScopedLogTag&) = delete;
    CScopedLogTag& operator=(const CScopedLogTag&) = delete;

private:
    std::string m_strPrevious;
};

// Sends FFmpeg's own log lines through CorvexLog (once per process).
void ForwardFfmpegLog();
