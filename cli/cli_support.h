#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// Pieces that every corvex-cli sub-command shares.

// Prints one JSON object on its own line on stdout. Text that is not valid
// UTF-8 (a file name in another encoding) is replaced, never a failure.
void PrintJsonLine(const nlohmann::json& object);

// The path of a product of the recording: named after the recording with
// strSuffix in place of its extension ("cam1.h265" + ".alaw" -> "cam1.alaw"),
// in strOutputFolder, or in the recording's own folder when that is empty.
std::string ProductPathFor(const std::string& strRecordingPath, const std::string& strOutputFolder,
                           const std::string& strSuffix);

// Prints "corvex-cli: <recording>: <reason>" on stderr.
void PrintRecordingError(const std::string& strRecordingPath, const std::string& strReason);
