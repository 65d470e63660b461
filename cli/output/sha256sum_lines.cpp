/*
 * Formats hash lines in one of two ways: escaped for sha256sum to read back, or quoted for a
 * terminal when the path needs it.
 */
#include "cli/output/sha256sum_lines.h"

#include "cli/output/safe_names.h"

std::string Sha256SumLine(const std::string& strHash, const std::string& strPath, bool bTerminal)
{
    // A path with a backslash but no unsafe byte is still escaped below, even for a terminal.
    if (bTerminal && NeedsQuoting(strPath))
        return strHash + "  " + TerminalName(strPath);
    std::string strEscaped;
    for (const char c : strPath) {
        if (c == '\\')
            strEscaped += "\\\\";
        else if (c == '\n')
            strEscaped += "\\n";
        else if (c == '\r')
            strEscaped += "\\r";
        else
            strEscaped += c;
    }
    // Each escape adds one character, so a longer result means that something was escaped, and the
    // line then starts with a backslash.
    const bool bEscaped = strEscaped.size() != strPath.size();
    return (bEscaped ? "\\" : "") + strHash + "  " + strEscaped;
}

std::string WithSha256SumLines(const std::string& strFirst, const std::string& strRecordingHash,
                               const std::string& strRecording, const std::string& strMp4Hash,
                               const std::string& strMp4, bool bTerminal)
{
    // No line break at the end, as PrintLine adds its own.
    return strFirst + "\n" + Sha256SumLine(strRecordingHash, strRecording, bTerminal) + "\n"
        + Sha256SumLine(strMp4Hash, strMp4, bTerminal);
}
