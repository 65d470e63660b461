#pragma once
#include "convert/conversion_result.h"

#include <string>
#include <vector>

// Lines about one recording on stderr, and reasons as the commands show them.

// Prints "corvex-cli: <recording>: <text>" on stderr: a failure, a warning,
// a stage, a skip. The recording and the other names that the text may hold
// (its outputs, their folder) are quoted as TerminalName quotes them.
void PrintRecordingMessage(const std::string& strRecordingPath, const std::string& strText,
                           const std::vector<std::string>& names = {});
// The line that sums up the packets a salvaging run passed over ("salvaged:
// passed over 2 malformed audio packet(s), the first at byte N"); none
// without any.
void PrintSalvageSummary(const std::string& strRecordingPath, const std::vector<ConversionFault>& faults);
// A damaged recording's reason, when salvage was not asked for, names the way
// out: "...; --salvage may rescue the rest".
void AddSalvageHint(ConversionResult& result, bool bSalvage);
