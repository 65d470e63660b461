/*
 * Builds the text of lines about one recording, quotes the names in it and hands it to PrintLine;
 * the salvage hint instead changes the result's reason in place and prints nothing.
 */
#include "cli/output/recording_messages.h"

#include "cli/output/safe_names.h"
#include "cli/output/terminal_lines.h"

#include <algorithm>

extern "C" {
#include <libavutil/error.h>
}

void PrintRecordingMessage(const std::string& strRecordingPath, const std::string& strText,
                           const std::vector<std::string>& names)
{
    // The text may repeat the recording's path, so the path joins the names to be quoted inside
    // it.
    std::vector<std::string> named = names;
    named.push_back(strRecordingPath);
    PrintLine(stderr, "corvex-cli: " + TerminalName(strRecordingPath) + ": " + TerminalText(strText, named));
}

void PrintSalvageSummary(const std::string& strRecordingPath, const std::vector<ConversionFault>& faults)
{
    if (faults.empty())
        return;
    // A single fault of another kind is enough for the wording "damaged part(s)".
    const bool bPacketsOnly = std::all_of(faults.begin(), faults.end(), [](const ConversionFault& fault) {
        return fault.strKind.find("audio packet") != std::string::npos;
    });
    PrintRecordingMessage(strRecordingPath, "salvaged: passed over " + std::to_string(faults.size())
                                              + (bPacketsOnly ? " malformed audio packet(s)" : " damaged part(s)")
                                              + ", the first at byte " + std::to_string(faults.front().nOffset));
}

void AddSalvageHint(ConversionResult& result, bool bSalvage)
{
    const Failure& failure = result.failure;
    const bool bDamaged = failure.stage == ConversionStage::kReadRecording && failure.domain == ErrorDomain::kFfmpeg
        && failure.nCode == AVERROR_INVALIDDATA;
    // Each call appends, so a result should pass through here once.
    if (bDamaged && !bSalvage)
        result.failure.strReason += "; --salvage may rescue the rest";
}
