#pragma once
#include <nlohmann/json.hpp>
#include <cstdio>
#include <string>

// Every line that corvex-cli writes goes through these: each is written
// whole, one at a time, from any thread; a live status line on stderr is
// taken away first and drawn again after.

// Prints strLine and a line end.
void PrintLine(std::FILE* pStream, const std::string& strLine);
// Prints one JSON object on its own line on stdout (or on pStream). Text that
// is not valid UTF-8 (a file name in another encoding) is replaced, never a
// failure.
void PrintJsonLine(const nlohmann::ordered_json& object, std::FILE* pStream = stdout);
// The live status line at the foot of the terminal (stderr); empty: none.
void SetStatusLine(const std::string& strLine);
// PrintLine on stderr: where the engine's diagnostics go (a LogLineWriter);
// control characters in them (of names) show as '?'.
void PrintStderrLine(const std::string& strLine);
