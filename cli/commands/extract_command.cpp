// corvex-cli extract: splits recordings into their elementary video file and
// their audio (raw A-law, or a 16-bit PCM WAV file with --wav).
#include "cli/commands/commands.h"
#include "cli/output/output_paths.h"
#include "cli/output/recording_messages.h"
#include "cli/output/result_json.h"
#include "cli/output/safe_names.h"
#include "cli/output/terminal_lines.h"
#include "cli/stop_signals.h"
#include "convert/extract/stream_writer.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ExtractOptions {
    std::string strOutputFolder;
    bool bWav = false;
    bool bJson = false;
    bool bSalvage = false;
    std::vector<std::string> recordings;
};

// "cam1.h265" -> "cam1.video.h265"
std::string VideoSuffixFor(const std::string& strRecording)
{
    // The ".video" part keeps the product apart from its source: without it, cam1.h265 extracted
    // into its own folder would get the recording's own path.
    return ".video" + fs::path(strRecording).extension().string();
}

// Works out both output paths without touching the disk, so RunExtract can also use it to report a
// recording that it does not extract. The one flag bWav picks the sound file's extension and its
// format, which keeps the two in step.
ExtractRequest RequestFor(const std::string& strRecording, const ExtractOptions& options)
{
    ExtractRequest request;
    request.strRecordingPath = strRecording;
    request.strVideoPath = ProductPathFor(strRecording, options.strOutputFolder, VideoSuffixFor(strRecording));
    request.strSoundPath = ProductPathFor(strRecording, options.strOutputFolder, options.bWav ? ".wav" : ".alaw");
    request.sound = options.bWav ? SoundFile::kWav : SoundFile::kAlaw;
    request.bSalvage = options.bSalvage;
    return request;
}

// Extracts on a thread of its own while this one watches for the signals
// that stop the extraction (CStopSignals).
ConversionResult ExtractStoppably(const ExtractRequest& request, std::stop_source& stop)
{
    // The worker uses these locals by reference. They are declared before it, so its destructor
    // joins the thread before they are destroyed.
    std::mutex mutex;
    std::condition_variable done;
    bool bDone = false;
    ConversionResult result;
    std::jthread worker([&] {
        // Runs without the lock, so the waiting thread can wake and look for signals; just the
        // handover of the result is locked.
        ConversionResult extracted = ExtractStreams(request, stop.get_token());
        const std::lock_guard<std::mutex> lock(mutex);
        result = std::move(extracted);
        bDone = true;
        done.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    while (!bDone) {
        // The worker's notify ends the wait early; otherwise a signal is noticed within about 50
        // ms. After asking for the stop the loop still waits for the worker, so the result
        // returned is the extraction's own and tells whether it really stopped.
        done.wait_for(lock, std::chrono::milliseconds(50));
        if (CStopSignals::Received() != 0)
            stop.request_stop();
    }
    return result;
}

void Report(const std::string& strRecording, const ExtractRequest& request, const ConversionResult& result, bool bJson)
{
    // A stopped recording gets no error line here, because Summarize names it.
    if (!result.Ok() && !result.Stopped())
        PrintRecordingMessage(strRecording, result.failure.strReason,
                              {request.strVideoPath, request.strSoundPath, fs::path(request.strVideoPath).parent_path()});
    PrintSalvageSummary(strRecording, result.faults);
    // JSON describes success, failure and stop alike; the plain text line below is for success
    // alone.
    if (bJson) {
        nlohmann::ordered_json object = {{"recording", strRecording}, {"ok", result.Ok()}};
        if (result.Ok()) {
            object["frame_rate"] = RateJson(result.frameRate);
            object["frame_rate_source"] = FrameRateSourceName(result.frameRateSource);
            object["header_frame_rate"] = result.nHeaderFrameRate;
            object["video"] = request.strVideoPath;
            object["audio"] = request.strSoundPath;
            object["faults"] = FaultsJson(result.faults);
        } else {
            AddFailureJson(object, result);
            object["stopped"] = result.Stopped();
            // Set to null so that these keys are present after a failure as well, and no path is
            // given for a file that was not completed.
            object["frame_rate"] = nullptr;
            object["video"] = nullptr;
            object["audio"] = nullptr;
        }
        AddExactNames(object, {"recording", "video", "audio"});
        PrintJsonLine(object);
    } else if (result.Ok()) {
        // Up to six significant digits without trailing zeros: 30000/1001 is shown as 29.97.
        // Longer text would be cut to fit the buffer.
        char szRate[48];
        std::snprintf(szRate, sizeof szRate, "%.6g fps (%s)", result.frameRate.Value(),
                      FrameRateSourceName(result.frameRateSource));
        PrintLine(stdout, TerminalName(strRecording) + ": frame rate " + szRate + "; video "
                              + TerminalName(request.strVideoPath) + "; audio " + TerminalName(request.strSoundPath));
    }
}

// After a stop: the recording stopped (when one was running), those not
// started, and the sum.
int Summarize(const ExtractOptions& options, std::size_t nFinished, bool bStopped, int nSignal)
{
    // Recordings run one after another, so nFinished is also the index of the stopped one. With 4
    // recordings and a stop in the third, nFinished is 2, nStarted is 3 and 1 was not started.
    const std::size_t nStarted = nFinished + (bStopped ? 1 : 0);
    if (bStopped)
        PrintRecordingMessage(options.recordings[nFinished], "stopped; no file of it is left");
    for (std::size_t i = nStarted; i < options.recordings.size(); ++i)
        PrintRecordingMessage(options.recordings[i], "not started");
    PrintLine(stderr, std::string("corvex-cli: stopped by ") + SignalName(nSignal) + ": " + std::to_string(nFinished)
                          + " finished, " + (bStopped ? "1" : "0") + " stopped, "
                          + std::to_string(options.recordings.size() - nStarted) + " not started");
    return ExitCodeOfSignal(nSignal);
}

// Extracts the recordings in order, one at a time. A failed one sets the exit code to 1 and the
// rest still run; a signal ends the loop with the summary and the signal's exit code.
int RunExtract(const ExtractOptions& options)
{
    int nErrno = 0;
    // Without the folder no extraction can succeed, so each recording is reported as failed with
    // this reason before returning, which gives a JSON reader one object per recording.
    if (const std::string strReason = CreateOutputFolder(options.strOutputFolder, nErrno); !strReason.empty()) {
        const ConversionResult failed = FailedResult(ErrnoFailure(ConversionStage::kWriteOutput, nErrno, strReason));
        for (const std::string& strRecording : options.recordings)
            Report(strRecording, RequestFor(strRecording, options), failed, options.bJson);
        return 1;
    }
    const CStopSignals signals;
    // One source serves the whole run. A requested stop cannot be taken back, which fits, as the
    // loop ends after the recording it hits.
    std::stop_source stop;
    int nExitCode = 0;
    for (std::size_t i = 0; i < options.recordings.size(); ++i) {
        const std::string& strRecording = options.recordings[i];
        const ExtractRequest request = RequestFor(strRecording, options);
        ConversionResult result = ExtractStoppably(request, stop);
        // Has to come before Report, which prints the reason that this may extend.
        AddSalvageHint(result, options.bSalvage);
        Report(strRecording, request, result, options.bJson);
        // A signal may come just as an extraction ends. The recording then has its own result and
        // counts as finished, giving i + 1; a stopped one does not, giving i.
        if (result.Stopped() || CStopSignals::Received() != 0)
            return Summarize(options, result.Stopped() ? i : i + 1, result.Stopped(), CStopSignals::Received());
        if (!result.Ok())
            nExitCode = 1;
    }
    return nExitCode;
}

} // namespace

void AddExtractCommand(CLI::App& app, int& nExitCode)
{
    CLI::App* pCommand = app.add_subcommand("extract", "Split recordings into their video and audio streams");
    // Shared with the callback, because the parser fills the fields and runs the callback after
    // this function has returned.
    auto pOptions = std::make_shared<ExtractOptions>();
    pCommand->add_option("-o,--output-dir", pOptions->strOutputFolder,
                         "Folder for the extracted files, created with its parents when missing "
                         "(default: each recording's own folder)");
    pCommand->add_flag("--wav", pOptions->bWav, "Write the audio as a 16-bit PCM WAV file (8000 Hz, mono)");
    pCommand->add_flag("--salvage", pOptions->bSalvage,
                       "Pass over malformed audio packets and video without a start code (damaged recordings) instead of failing; "
                       "they are listed as faults");
    pCommand->add_flag("--json", pOptions->bJson, "Print one JSON object per recording");
    pCommand->add_option("recordings", pOptions->recordings, "Device recordings (.h264, .h265)")->required();
    pCommand->footer("Exit status: 0 all succeeded, 1 any failed, 2 usage error, 130 SIGINT, 143 SIGTERM, 129 SIGHUP,\n"
                     "141 SIGPIPE.\n"
                     "Ctrl-C stops the extraction and removes its partial files; a second Ctrl-C exits at once.\n");
    // Runs when the parser meets this sub-command; the exit code goes back through the caller's
    // variable, which must still exist then.
    pCommand->callback([pOptions, &nExitCode] { nExitCode = RunExtract(*pOptions); });
}
