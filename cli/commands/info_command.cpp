// corvex-cli info: what a recording holds, without converting it.
#include "cli/commands/commands.h"
#include "cli/output/recording_messages.h"
#include "cli/output/result_json.h"
#include "cli/output/safe_names.h"
#include "cli/output/terminal_lines.h"
#include "convert/recording/recording_info.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Filled by the parser during app.parse and read by RunInfo from the subcommand's callback, so the
// defaults here are what a run without flags gets. The recordings keep their command-line order,
// which is also the order of the output.
struct InfoOptions {
    bool bJson = false;
    bool bSalvage = false;
    std::vector<std::string> recordings;
};

// H.264 field pictures (PAFF): "frames" (none), "fields" or "mixed" (frame
// and field pictures), with the counts.
const char* FieldCodingName(const RecordingInfo& info)
{
    // A field pair makes one frame of two fields and a lone field counts as a frame of its own, so
    // this sum can be held against nFrames. With nFrames 100, 100 pairs give "fields", 98 pairs
    // and 2 lone fields also give "fields", and 40 pairs give "mixed".
    const std::int64_t nFieldFrames = info.nFieldPairs + info.nLoneFields;
    if (nFieldFrames == 0)
        return "frames";
    return nFieldFrames == info.nFrames ? "fields" : "mixed";
}

nlohmann::ordered_json FieldCodingJson(const RecordingInfo& info)
{
    // Each inner pair starts with a string, so the JSON library builds an object here and not an
    // array. The bottom-first count is what remains of the pairs: 10 pairs with 7 top first leave
    // 3.
    return {{"pictures", FieldCodingName(info)},
            {"field_pairs", info.nFieldPairs},
            {"top_field_first", info.nFieldPairsTopFirst},
            {"bottom_field_first", info.nFieldPairs - info.nFieldPairsTopFirst},
            {"lone_fields", info.nLoneFields}};
}

// The sound against the header's (or stream's) rate, to the millisecond.
double DriftMsPerHour(const RecordingInfo& info)
{
    // Rounds to a whole millisecond; the text and the JSON output both come through here, so they
    // show the same figure.
    return std::round(info.dSoundDriftMsPerHour);
}

// The frames at the rate that the sound's clock measures.
double MeasuredDuration(const RecordingInfo& info)
{
    // Frames divided by frames per second give seconds, and the scaling by 1000 around the
    // rounding keeps three decimals: 1500 frames at 24.99 fps give 60.024. The rate is the
    // divisor, so the result means something only when audioClockRate.nNum is above zero.
    return std::round(static_cast<double>(info.nFrames) / info.audioClockRate.Value() * 1000.0) / 1000.0;
}

std::string SoundGapsText(const RecordingInfo& info)
{
    // The text output needs a word here, as an empty string would leave the label without a value.
    if (info.soundLapses.empty())
        return "none";
    std::string strText;
    for (const SoundLapse& lapse : info.soundLapses) {
        char szGap[64];
        // Positions and lengths are sample counts at 8000 a second. A lapse of 4000 samples at
        // sample 80000 reads "0.500 s before 10.000 s"; the separator depends on strText being
        // empty, so the first lapse gets none.
        std::snprintf(szGap, sizeof szGap, "%s%.3f s before %.3f s", strText.empty() ? "" : ", ",
                      static_cast<double>(lapse.nSamples) / 8000.0, static_cast<double>(lapse.nAt) / 8000.0);
        strText += szGap;
    }
    return strText;
}

std::string FieldCodingText(const RecordingInfo& info)
{
    // The same test as in FieldCodingName, made first so that a recording of frame pictures gets a
    // plain phrase and not a row of zero counts.
    if (info.nFieldPairs + info.nLoneFields == 0)
        return "none (frame pictures)";
    std::string strText = std::string(FieldCodingName(info)) + ": " + std::to_string(info.nFieldPairs)
                          + " frames of two fields (" + std::to_string(info.nFieldPairsTopFirst) + " top field first, "
                          + std::to_string(info.nFieldPairs - info.nFieldPairsTopFirst) + " bottom field first)";
    if (info.nLoneFields > 0)
        strText += ", " + std::to_string(info.nLoneFields) + " fields without their partner";
    return strText;
}

nlohmann::ordered_json InfoJson(const std::string& strRecording, const ConversionResult& result, const RecordingInfo& info)
{
    // An ordered object keeps the keys in the order written here. Values that may be unknown go
    // through ValueOrNull with their condition, so the key stays present: a negative
    // nHeaderRateByte marks a missing byte, and the two figures taken from the sound's clock
    // depend on audioClockRate.nNum being above zero.
    nlohmann::ordered_json object = {
        {"recording", strRecording},
        {"ok", result.Ok()},
        {"bytes", info.nBytes},
        {"codec", ValueOrNull(info.codec != StreamCodec::kUnknown, CodecName(info.codec))},
        {"profile", ValueOrNull(!info.strProfile.empty(), info.strProfile)},
        {"width", info.nWidth},
        {"height", info.nHeight},
        {"header_frame_rate_byte", ValueOrNull(info.nHeaderRateByte >= 0, info.nHeaderRateByte)},
        {"stream_frame_rate", RateJson(info.streamRate)},
        {"frame_rate", RateJson(info.frameRate)},
        {"frame_rate_source", FrameRateSourceName(info.frameRateSource)},
        {"audio_clock_rate", RateJson(info.audioClockRate)},
        {"frames", info.nFrames},
        {"frames_without_parameter_sets", info.nFramesWithoutParameterSets},
        {"b_frames", info.bBFrames},
        {"duration", info.dDurationSeconds},
        {"audio_packets", info.nAudioPackets},
        {"audio_seconds", static_cast<double>(info.nAudioSamples) / 8000.0},
        {"bytes_before_info_header", info.nBytesBeforeInfoHeader},
        {"further_info_headers", info.nFurtherInfoHeaders},
        {"further_info_header_offsets", info.furtherInfoHeaders},
        {"faults", FaultsJson(info.faults)},
        {"field_coding", FieldCodingJson(info)},
        {"sound_gaps", SoundGapsJson(info.soundLapses)},
        {"sound_drift_ms_per_hour", ValueOrNull(info.audioClockRate.nNum > 0, DriftMsPerHour(info))},
        {"measured_duration", ValueOrNull(info.audioClockRate.nNum > 0, MeasuredDuration(info))},
    };
    // The failure is added to the full set of fields, so a failed recording still reports whatever
    // was gathered in info before the failure.
    if (!result.Ok()) {
        AddFailureJson(object, result);
    }
    AddExactNames(object, {"recording"});
    return object;
}

std::string RateText(const VideoRate& rate)
{
    // A numerator of zero or less stands for an unknown rate, and is caught before Value() is
    // used.
    if (rate.nNum <= 0)
        return "none";
    char szText[32];
    // Whole rates print without decimals: 25/1 gives "25 fps", while 30000/1001 gives "29.970
    // fps".
    std::snprintf(szText, sizeof szText, rate.nDen == 1 ? "%.0f fps" : "%.3f fps", rate.Value());
    return szText;
}

std::string OffsetsText(const RecordingInfo& info)
{
    std::string strText;
    // The first offset brings the words "at byte" and the later ones a comma, so offsets 100 and
    // 200 read " at byte 100, 200". With no offsets the text stays empty and the count stands
    // alone on its line.
    for (std::uint64_t nOffset : info.furtherInfoHeaders)
        strText += (strText.empty() ? " at byte " : ", ") + std::to_string(nOffset);
    // The count can exceed the number of offsets kept in the list; the dots then show that the
    // list is cut short.
    if (info.nFurtherInfoHeaders > static_cast<std::int64_t>(info.furtherInfoHeaders.size()))
        strText += ", ...";
    return strText;
}

void PrintInfoText(const std::string& strRecording, const RecordingInfo& info)
{
    auto line = [](const char* szLabel, const std::string& strValue) {
        char szName[40];
        // Pads the label to 24 characters after a two-space indent, so that the values line up. A
        // longer label would push its value to the right, so new labels should stay below that
        // width.
        std::snprintf(szName, sizeof szName, "  %-24s", szLabel);
        PrintLine(stdout, szName + strValue);
    };
    char szDuration[32];
    std::snprintf(szDuration, sizeof szDuration, "%.3f s", info.dDurationSeconds);
    char szSound[32];
    std::snprintf(szSound, sizeof szSound, "%.3f s", static_cast<double>(info.nAudioSamples) / 8000.0);
    PrintLine(stdout, TerminalName(strRecording) + ":");
    line("size", std::to_string(info.nBytes) + " bytes");
    line("video", std::string(CodecName(info.codec)) + (info.strProfile.empty() ? "" : " " + info.strProfile) + ", "
                      + std::to_string(info.nWidth) + "x" + std::to_string(info.nHeight));
    line("header frame-rate byte", info.nHeaderRateByte < 0 ? "none" : std::to_string(info.nHeaderRateByte));
    line("stream frame rate", RateText(info.streamRate));
    std::string strClock = RateText(info.audioClockRate);
    // MeasuredDuration divides by this rate, so the drift and the measured length are added only
    // when the rate is known. The plus in the format shows the direction: 36.4 prints as "+36 ms
    // an hour".
    if (info.audioClockRate.nNum > 0) {
        char szDrift[96];
        std::snprintf(szDrift, sizeof szDrift, "; the sound drifts %+.0f ms an hour, %.3f s measured",
                      DriftMsPerHour(info), MeasuredDuration(info));
        strClock += szDrift;
    }
    line("sound's clock", strClock);
    line("frame rate used", RateText(info.frameRate) + " (" + FrameRateSourceName(info.frameRateSource) + ")");
    std::string strFrames = std::to_string(info.nFrames) + (info.bBFrames ? ", with B-frames" : ", no B-frames");
    if (info.nFramesWithoutParameterSets > 0)
        strFrames += "; " + std::to_string(info.nFramesWithoutParameterSets) + " before the first parameter sets, left out";
    line("frames", strFrames);
    line("field coding", FieldCodingText(info));
    line("duration", szDuration);
    line("audio", std::to_string(info.nAudioPackets) + " packets, " + szSound);
    line("gaps in the sound", SoundGapsText(info));
    line("before the info header", std::to_string(info.nBytesBeforeInfoHeader) + " bytes");
    line("further info headers", std::to_string(info.nFurtherInfoHeaders) + OffsetsText(info));
    // An empty list gets one "none" line, and the loop below then has nothing to print. Otherwise
    // each fault has its own line.
    if (info.faults.empty())
        line("faults", "none");
    for (const ConversionFault& fault : info.faults)
        line("fault", "at byte " + std::to_string(fault.nOffset) + ": " + fault.strKind);
}

int RunInfo(const InfoOptions& options)
{
    int nExitCode = 0;
    for (const std::string& strRecording : options.recordings) {
        // A fresh info for each recording, so no figure from the previous one can show up in the
        // next.
        RecordingInfo info;
        ConversionResult result = ReadRecordingInfo(strRecording, info, {}, {.bSalvage = options.bSalvage});
        // Called before any output, so the JSON object and the text message are both made from the
        // same, final result.
        AddSalvageHint(result, options.bSalvage);
        // JSON mode prints one object per recording whether it was read or not. Text mode prints
        // the table also when the failure came at kFindInfoHeader, followed by the message below;
        // other failures give the message alone.
        if (options.bJson)
            PrintJsonLine(InfoJson(strRecording, result, info));
        else if (result.Ok() || result.failure.stage == ConversionStage::kFindInfoHeader)
            PrintInfoText(strRecording, info);
        if (!result.Ok()) {
            // One failed recording makes the exit status 1, but the loop goes on to the remaining
            // ones.
            nExitCode = 1;
            if (!options.bJson)
                PrintRecordingMessage(strRecording, result.failure.strReason);
        }
    }
    return nExitCode;
}

} // namespace

void AddInfoCommand(CLI::App& app, int& nExitCode)
{
    CLI::App* pCommand = app.add_subcommand("info", "Show what recordings hold, without converting them");
    auto pOptions = std::make_shared<InfoOptions>();
    pCommand->add_flag("--salvage", pOptions->bSalvage,
                       "Scan on past malformed audio packets and video without a start code (damaged recordings), listing each as a fault, "
                       "so that the counts cover the whole recording");
    pCommand->add_flag("--json", pOptions->bJson, "Print one JSON object per recording");
    pCommand->add_option("recordings", pOptions->recordings, "Device recordings (.h264, .h265)")->required();
    // The parser writes into *pOptions long after this function has returned, so the callback's
    // copy of the shared pointer keeps the options alive. nExitCode is held by reference and must
    // outlive the parse; main owns it.
    pCommand->callback([pOptions, &nExitCode] { nExitCode = RunInfo(*pOptions); });
}
