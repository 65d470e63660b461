/*
 * Serialises output lines with one mutex and keeps the status line below them: a print erases it,
 * writes the line and draws it again from the saved text.
 */
#include "cli/output/terminal_lines.h"

#include "cli/output/safe_names.h"

#include <mutex>

namespace {

std::mutex g_outputMutex;
std::string g_strStatusLine; // as drawn on stderr

// The caller holds g_outputMutex, which is not recursive, here and in DrawStatusLocked.
void ClearStatusLocked()
{
    if (!g_strStatusLine.empty())
        std::fputs("\r\033[K", stderr);
}

void DrawStatusLocked()
{
    if (!g_strStatusLine.empty()) {
        std::fputs(g_strStatusLine.c_str(), stderr);
        std::fflush(stderr);
    }
}

} // namespace

void PrintLine(std::FILE* pStream, const std::string& strLine)
{
    const std::lock_guard<std::mutex> lock(g_outputMutex);
    ClearStatusLocked();
    std::fputs(strLine.c_str(), pStream);
    std::fputc('\n', pStream);
    // Flushed before the status is drawn, or the status could appear ahead of a line still in the
    // buffer.
    std::fflush(pStream);
    DrawStatusLocked();
}

void PrintJsonLine(const nlohmann::ordered_json& object, std::FILE* pStream)
{
    PrintLine(pStream, object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void SetStatusLine(const std::string& strLine)
{
    const std::lock_guard<std::mutex> lock(g_outputMutex);
    if (strLine == g_strStatusLine)
        return;
    // Erasing depends on the old text, so it comes before the assignment.
    ClearStatusLocked();
    g_strStatusLine = strLine;
    DrawStatusLocked();
    // DrawStatusLocked does not flush for an empty line.
    std::fflush(stderr);
}

void PrintStderrLine(const std::string& strTag, const std::string& strLine)
{
    if (strTag.empty())
        PrintLine(stderr, "corvex-cli: " + TerminalText(strLine));
    else
        PrintLine(stderr, "corvex-cli: " + TerminalName(strTag) + ": " + TerminalText(strLine, {strTag}));
}
