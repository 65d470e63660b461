// corvex-cli verify: proves that an MP4 file holds a recording's picture
// unchanged and its sound, reading both once.
#include "cli/commands/command_options.h"
#include "cli/commands/commands.h"
#include "cli/output/recording_messages.h"
#include "cli/output/result_json.h"
#include "cli/output/safe_names.h"
#include "cli/output/sha256sum_lines.h"
#include "cli/output/terminal_lines.h"
#include "convert/verify/mp4_verifier.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// The paths and switches of one run. strTiming keeps "header" when --timing is not given, and the
// option's check admits just "header" and "audio", so RunVerify passes one of these two names to
// FrameClockNamed.
struct VerifyOptions {
    std::string strRecording;
    std::string strMp4;
    std::string strTiming = "header";
    bool bSalvage = false;
    bool bJson = false;
};

// Each check: "ok", "not run" (nothing of its kind to compare) or its
// first difference.
nlohmann::ordered_json ChecksJson(const VerificationReport& report)
{
    nlohmann::ordered_json checks = nlohmann::ordered_json::object();
    // The loop index serves both as position in report.checks and as VerifyCheck value, so the
    // array and the enumeration must keep the same order.
    for (std::size_t i = 0; i < kVerifyChecks; ++i) {
        const CheckOutcome& outcome = report.checks[i];
        // bRan is tested first, because a check that did not run also may have an empty difference
        // and would otherwise be listed as "ok".
        checks[VerifyCheckName(static_cast<VerifyCheck>(i))] =
            !outcome.bRan ? "not run" : outcome.strDifference.empty() ? "ok" : outcome.strDifference;
    }
    return checks;
}

nlohmann::ordered_json ReportFields(const VerifyOptions& options, const ConversionResult& result,
                                    const VerificationReport& report)
{
    // Result and report answer different questions: result tells whether both files could be read
    // and compared, the report whether they match. "ok" needs both.
    nlohmann::ordered_json object = {{"recording", options.strRecording},
                                     {"mp4", options.strMp4},
                                     {"ok", result.Ok() && report.Matches()}};
    // After a failure the object ends with the failure's fields. The counts, hashes and checks are
    // left out, as the comparison did not complete.
    if (!result.Ok()) {
        AddFailureJson(object, result);
        return object;
    }
    object["frames_recording"] = report.nRecordingFrames;
    object["frames_mp4"] = report.nMp4Frames;
    object["frames_left_out"] = report.nFramesLeftOut;
    object["samples_recording"] = report.nRecordingSamples;
    object["samples_mp4"] = report.nMp4Samples;
    object["sound_start"] = RoundedToMilliseconds(report.dSoundStart);
    object["expected_sound_start"] = RoundedToMilliseconds(report.dExpectedSoundStart);
    object["sound_packets"] = report.nSoundPackets;
    // How the sound was compared: its AAC packets byte for byte, or decoded
    // (another FAAC build made them), with its lowest second.
    object["sound_compared"] = report.nSoundPackets == 0 ? "none" : report.bSoundDecoded ? "decoded" : "packets";
    // A negative second means that no signal-to-noise figure exists, which becomes null. The level
    // is rounded to one decimal, so 41.26 dB is written as 41.3. Both branches are spelled out as
    // JSON values because the conditional operator needs a common type.
    object["sound_lowest_snr"] = report.nLowestSnrSecond < 0
        ? nlohmann::ordered_json(nullptr)
        : nlohmann::ordered_json{{"second", report.nLowestSnrSecond},
                                 {"db", std::round(report.dLowestSnrDb * 10.0) / 10.0}};
    object["sha256_recording"] = report.strRecordingSha256;
    object["sha256_mp4"] = report.strMp4Sha256;
    object["faults"] = FaultsJson(report.faults);
    // Null when the files match. Otherwise "what" holds the difference, and "frame" is itself null
    // when nDifferentFrame is negative, that is, when the difference is not tied to a frame.
    object["first_difference"] = report.Matches()
        ? nlohmann::ordered_json(nullptr)
        : nlohmann::ordered_json{{"frame", ValueOrNull(report.nDifferentFrame >= 0, report.nDifferentFrame)},
                                 {"what", report.strDifference}};
    object["checks"] = ChecksJson(report);
    return object;
}

nlohmann::ordered_json ReportJson(const VerifyOptions& options, const ConversionResult& result,
                                  const VerificationReport& report)
{
    // ReportFields has two exits, one for a failure and one for a full report. Adding the exact
    // names out here covers both.
    nlohmann::ordered_json object = ReportFields(options, result, report);
    AddExactNames(object, {"recording", "mp4"});
    return object;
}

std::string SummaryLine(const VerifyOptions& options, const VerificationReport& report)
{
    const std::string strMp4 = TerminalName(options.strMp4);
    const std::string strRecording = TerminalName(options.strRecording);
    // The hashes do not appear in this text; RunVerify adds them to either form of the line.
    if (!report.Matches())
        return strMp4 + ": differs from " + strRecording + ": " + report.strDifference;
    // Starts empty, so a recording without sound gets no sound clause. Otherwise the sample count
    // is turned into seconds at 8000 a second: 480000 samples read "60.000 s".
    char szSound[96] = "";
    if (report.nRecordingSamples > 0)
        std::snprintf(szSound, sizeof szSound, "; its sound covers the recording's %.3f s, from %.3f s on",
                      static_cast<double>(report.nRecordingSamples) / 8000.0, report.dSoundStart);
    const char* szDecoded = report.bSoundDecoded
        ? " (decoded: its AAC packets are another FAAC build's; every second within the signal-to-noise floor)"
        : "";
    return strMp4 + ": matches " + strRecording + ": " + std::to_string(report.nRecordingFrames)
        + " frames unchanged" + szSound + szDecoded;
}

int RunVerify(const VerifyOptions& options)
{
    VerifyRequest request;
    request.strRecordingPath = options.strRecording;
    request.strMp4Path = options.strMp4;
    request.bSalvage = options.bSalvage;
    request.clock = FrameClockNamed(options.strTiming);
    // The variable's presence alone switches this on; its value is not looked at, so setting it to
    // 0 still counts as set.
    request.bOtherEncoder = std::getenv("CORVEX_TEST_OTHER_FAAC") != nullptr; // test hook
    VerificationReport report;
    ConversionResult result = VerifyMp4(request, report);
    AddSalvageHint(result, options.bSalvage);
    // In JSON mode this object is the whole output, for a failure, a difference and a match alike;
    // the later steps then merely choose the exit status.
    if (options.bJson)
        PrintJsonLine(ReportJson(options, result, report));
    if (!result.Ok()) {
        // The message is headed by the file at fault: the MP4 file when the failure came at
        // kReadMp4, the recording for any other stage.
        if (!options.bJson)
            PrintRecordingMessage(result.failure.stage == ConversionStage::kReadMp4 ? options.strMp4 : options.strRecording,
                                  result.failure.strReason, {options.strMp4, options.strRecording});
        return 1;
    }
    // Reached only once both files were read and compared, so the report's hashes belong to a
    // completed run. The line is printed for a difference too, and the last argument tells whether
    // stdout is a terminal.
    if (!options.bJson)
        PrintLine(stdout, WithSha256SumLines(SummaryLine(options, report), report.strRecordingSha256,
                                             options.strRecording, report.strMp4Sha256, options.strMp4,
                                             ::isatty(STDOUT_FILENO) == 1));
    // A difference and an unreadable file share status 1; a script that must tell them apart can
    // look at the JSON fields.
    return report.Matches() ? 0 : 1;
}

} // namespace

void AddVerifyCommand(CLI::App& app, int& nExitCode)
{
    CLI::App* pCommand = app.add_subcommand(
        "verify", "Prove that an MP4 file holds a recording's picture unchanged (every frame and its times compared, and the decoder setup) and its sound");
    auto pOptions = std::make_shared<VerifyOptions>();
    // Positional arguments are filled in the order they are added, so the recording has to be
    // registered before the MP4 file.
    pCommand->add_option("recording", pOptions->strRecording, "The device recording (.h264, .h265)")->required();
    pCommand->add_option("mp4", pOptions->strMp4, "The MP4 file made of it")->required();
    pCommand->add_flag("--salvage", pOptions->bSalvage,
                       "Pass over the recording's malformed audio packets and video without a start code, as convert --salvage does");
    pCommand->add_option("--timing", pOptions->strTiming,
                         "How the MP4 file was timed: header (the default) or audio (convert --timing audio)")
        ->check(CLI::IsMember({"header", "audio"}))
        ->option_text("header|audio");
    pCommand->add_flag("--json", pOptions->bJson, "Print the report as one JSON object");
    pCommand->footer("Exit status: 0 the MP4 file matches, 1 it differs or a file cannot be read, 2 usage error.\n");
    // The copied pointer keeps the options in being until the parser has filled them and runs this
    // callback; the status goes back to the caller through nExitCode.
    pCommand->callback([pOptions, &nExitCode] { nExitCode = RunVerify(*pOptions); });
}
