#pragma once
// Shell quoting for the command lines that tests and benchmarks run.
#include <string>

// The word in single quotes, each ' in it as '\'': one word for sh, whatever
// it holds.
inline std::string ShellQuote(const std::string& strWord)
{
    std::string strQuoted = "'";
    for (char c : strWord)
        strQuoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return strQuoted + "'";
}
