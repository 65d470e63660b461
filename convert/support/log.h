#pragma once
#include <cstdio>
#include <string>

// Diagnostics for developers (never messages for the user), with levels.
// The front end chooses where they go (standard output by default, nullptr
// silences them) and the most detailed level written (info by default).
// Lines of concurrent conversions never mix: each line is written whole,
// tagged with the conversion it belongs to. The log holds no lock while it
// writes, so a stream or line writer may take locks of its own.
enum class LogLevel { kError = 0, kInfo = 1, kDebug = 2 };

// Each of these two replaces the other, and returns once no write to the
// earlier stream or writer is under way (the caller may then close it).
// A stream gets each piece as it is logged (in one call, tag included).
void SetLogStream(std::FILE* pStream);
// writeLine gets each whole line without its line end, and its tag apart
// (empty when the thread has none), on the thread that logged it, so that a
// front end puts both in its own format; the pieces of a line are gathered
// first.
using LogLineWriter = void (*)(const std::string& strTag, const std::string& strLine);
void SetLogLineWriter(LogLineWriter writeLine);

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
