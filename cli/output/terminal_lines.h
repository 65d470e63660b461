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
// Where the engine's diagnostics go (a LogLineWriter): on stderr in the
// format of corvex-cli's other lines, "corvex-cli: TAG: LINE" (the tag is the
// recording, as the command was given it), "corvex-cli: LINE" without a tag;
// names in them are quoted as in every other line.
void PrintStderrLine(const std::string& strTag, const std::string& strLine);
