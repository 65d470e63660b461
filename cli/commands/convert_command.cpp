// corvex-cli convert: one MP4 file per recording, named after it, several
// recordings at once.
#include "cli/commands/command_options.h"
#include "cli/commands/commands.h"
#include "cli/output/batch_progress.h"
#include "cli/output/output_paths.h"
#include "cli/output/recording_messages.h"
#include "cli/output/result_json.h"
#include "cli/output/safe_names.h"
#include "cli/output/sha256sum_lines.h"
#include "cli/output/terminal_lines.h"
#include "cli/stop_signals.h"
#include "convert/conversion_engine.h"
#include "convert/support/log.h"
#include "convert/support/usable_cores.h"

extern "C" {
#include <libavutil/error.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Filled by the command line parser through references to its fields. RunConvert then settles
// onExists and nJobs, and from there on the batch and its workers read it without a lock, so it
// must not change while they run.
struct ConvertOptions {
    std::string strOutputFolder;
    std::string strOnExists = "fail";
    std::string strTiming = "header";
    bool bSalvage = false;
    bool bHash = false;
    // Decoded from strOnExists and bOverwrite by RunConvert; the conversion code reads this field
    // and not the text.
    OnExisting onExists = OnExisting::kFail;
    bool bOverwrite = false;
    bool bJson = false;
    bool bProgress = false;
    bool bQuiet = false;
    // How often -v was given: 0 logs errors, 1 adds the stages and information, 2 or more the
    // diagnostics.
    int nVerbosity = 0;
    // 0 means not given; RunConvert puts DefaultJobs() in its place.
    int nJobs = 0;
    std::vector<std::string> recordings;
};

// What one recording came to. The conversion stands first so that Convert can build the struct
// from a ConversionResult alone and leave the other fields at their defaults.
struct JobResult {
    ConversionResult conversion;
    bool bSkipped = false;
    double dSeconds = 0.0;
    // Set by RunJob: the engine's own count for a file just written, the size on disk for a
    // skipped one.
    std::uint64_t nMp4Bytes = 0;
};

// As many as the process has cores to run on, at most 4.
int DefaultJobs() { return static_cast<int>(std::min(UsableCoreCount(), 4u)); }

// The engine's events of one recording: the stages with -v, the bytes read
// for the progress.
class CJobEvents : public IConversionEvents {
public:
    // Keeps references to the name and the progress, so both must outlive the object. RunJob makes
    // one on its stack for each conversion, with the name taken from the options and the progress
    // from the batch.
    CJobEvents(const std::string& strRecording, std::size_t nJob, bool bStages, CBatchProgress& progress)
        : m_strRecording(strRecording), m_nJob(nJob), m_bStages(bStages), m_progress(progress)
    {
    }
    void OnPhase(ConversionPhase phase) override
    {
        if (!m_bStages)
            return;
        const char* szText = phase == ConversionPhase::kReading      ? "reading the recording"
                             : phase == ConversionPhase::kEncodingSound ? "encoding the sound"
                                                                     : "writing the MP4 file";
        PrintRecordingMessage(m_strRecording, szText);
    }
    void OnProgress(const ConversionProgress& progress) override
    {
        // The job's index tells the shared progress which recording the bytes belong to, as
        // several workers report to it.
        m_progress.OnBytes(m_nJob, progress.nBytesDone, progress.nBytesTotal);
    }

private:
    const std::string& m_strRecording;
    std::size_t m_nJob;
    bool m_bStages;
    CBatchProgress& m_progress;
};

bool Exists(const std::string& strPath)
{
    std::error_code ec;
    // The link itself is looked at, not its target, so a dangling link counts as existing. So does
    // a path whose status cannot be read, because just a definite "not found" gives false.
    return fs::symlink_status(strPath, ec).type() != fs::file_type::not_found;
}

// Counts as a success, so a batch of skipped recordings exits with 0. The path is the planned one;
// RunJob takes the file size from it and Report names it.
JobResult Skipped(const std::string& strFinal)
{
    JobResult result;
    result.bSkipped = true;
    result.conversion = SucceededResult(); // nothing to do is no failure
    result.conversion.strOutputPath = strFinal;
    return result;
}

// Converts one recording on the calling worker's thread: turns down a target that is the
// recording, skips an existing one if asked, then splits the planned path into the folder and stem
// that the engine takes. Afterwards it rewords or reinterprets a failure that means the name was
// taken.
JobResult Convert(const std::string& strRecording, const std::string& strFinal, const ConvertOptions& options,
                  IConversionEvents& events, std::stop_token stop)
{
    std::error_code ec;
    // Compares the files and not the spelling, so a link to the recording is caught too; it gives
    // false while there is no MP4 file yet. It has to precede the skip test, which would otherwise
    // report the recording as its own finished MP4 file.
    if (fs::equivalent(strRecording, strFinal, ec)) // a recording named "cam1.mp4"
        return {FailedResult(ErrnoFailure(ConversionStage::kWriteMp4, EEXIST, "the MP4 file would replace the recording itself"))};
    // Tested before the engine runs, which spares reading a whole recording whose result is not
    // wanted.
    if (options.onExists == OnExisting::kSkip && Exists(strFinal))
        return Skipped(strFinal);
    ConversionRequest request;
    request.strRecordingPath = strRecording;
    request.strOutputFolder = fs::path(strFinal).parent_path().string();
    // A bare "cam1.mp4" has no parent path; "." names the current folder explicitly.
    if (request.strOutputFolder.empty())
        request.strOutputFolder = ".";
    request.strOutputStem = fs::path(strFinal).stem().string();
    request.existing = options.onExists;
    request.clock = FrameClockNamed(options.strTiming);
    request.bSalvage = options.bSalvage;
    request.bHash = options.bHash;
    request.strLogTag = strRecording; // the diagnostics name it as the stage lines do
    JobResult result{ConvertRecording(request, events, std::move(stop))};
    AddSalvageHint(result.conversion, options.bSalvage);
    // A reference into result, so the new reason set below shows in it as well.
    const Failure& failure = result.conversion.failure;
    // Stage, domain and code are tested together, since the same number in another error domain
    // would mean something else.
    const bool bTaken = !result.conversion.Ok() && failure.stage == ConversionStage::kWriteMp4
        && failure.domain == ErrorDomain::kErrno && failure.nCode == EEXIST;
    if (bTaken && options.onExists == OnExisting::kSkip) // it appeared while the recording was read
        return Skipped(strFinal);
    // With fail there is no test before the conversion, so an existing file is noticed here, by
    // the engine's EEXIST. The reason is replaced by one that names the option to change.
    if (bTaken)
        result.conversion.failure.strReason = strFinal + " already exists (use --on-exists to skip, suffix or overwrite)";
    return result;
}

// Builds one of three shapes after the common fields: skipped, converted or failed. The output is
// null for a failure, so a reader does not take a planned path for a written file.
nlohmann::ordered_json ResultJson(const std::string& strRecording, const JobResult& job)
{
    const ConversionResult& result = job.conversion;
    nlohmann::ordered_json object = {{"recording", strRecording},
                             {"output", ValueOrNull(result.Ok(), result.strOutputPath)},
                             {"ok", result.Ok()},
                             {"skipped", job.bSkipped},
                             {"seconds", RoundedToMilliseconds(job.dSeconds)}};
    // A skipped job is Ok() as well, so it must be tested first; the next branch would print frame
    // and rate fields of a conversion that did not run.
    if (job.bSkipped) {
        object["bytes"] = job.nMp4Bytes;
    } else if (result.Ok()) {
        object["frame_rate"] = RateJson(result.frameRate);
        object["frame_rate_source"] = FrameRateSourceName(result.frameRateSource);
        object["audio_clock_rate"] = RateJson(result.audioClockRate);
        object["frames"] = result.nVideoFrames;
        // Frames divided by the rate: 300 frames at 25 a second give 12.0 seconds.
        object["duration"] = static_cast<double>(result.nVideoFrames) / result.frameRate.Value();
        object["bytes"] = job.nMp4Bytes;
        object["video_frames"] = result.nVideoFrames;
        object["audio_samples"] = result.nAudioSamples;
        object["faults"] = FaultsJson(result.faults);
        object["sound_gaps"] = SoundGapsJson(result.soundLapses);
        // An empty MP4 hash means that no hashes are to be shown; Report uses the same test to
        // choose its form of output.
        if (!result.strMp4Sha256.empty()) {
            object["sha256_recording"] = result.strRecordingSha256;
            object["sha256_mp4"] = result.strMp4Sha256;
        }
    } else {
        AddFailureJson(object, result);
        object["stopped"] = result.Stopped();
    }
    AddExactNames(object, {"recording", "output"});
    return object;
}

// A header rate that the sound's clock contradicts: the device dropped frames
// or its header is wrong.
void WarnOfRateMismatch(const std::string& strRecording, const ConversionResult& result, const ConvertOptions& options)
{
    // With --timing audio the frames already follow the sound, so the advice at the end of the
    // warning would be pointless.
    if (!result.Ok() || options.bQuiet || FrameClockNamed(options.strTiming) == FrameClock::kAudio
        || !SoundContradictsHeaderRate(result.nHeaderFrameRate, result.audioClockRate))
        return;
    // Three significant digits: a clock of 24.873 is shown as 24.9.
    char szRate[32];
    std::snprintf(szRate, sizeof szRate, "%.3g", result.audioClockRate.Value());
    PrintRecordingMessage(strRecording, "warning: the info header says " + std::to_string(result.nHeaderFrameRate)
                                          + " frames a second, the sound's clock " + szRate
                                          + "; --timing audio times each frame by the sound");
}

// The names that a recording's messages may hold: its MP4 file, as planned
// and as written, and their folders.
std::vector<std::string> NamesOf(const std::string& strFinal, const ConversionResult& result,
                                 const ConvertOptions& options)
{
    return {strFinal, fs::path(strFinal).parent_path().string(), result.strOutputPath, options.strOutputFolder};
}

// With --hash, the MP4 file's name goes in a comment line of sha256sum's, so
// that the whole output passes `sha256sum --strict -c`.
void Report(const std::string& strRecording, const std::string& strFinal, const JobResult& job,
            const ConvertOptions& options)
{
    // Runs on the worker that finished the recording, before the batch counts it. Warnings go out
    // first, then at most one branch of the chain below prints the result.
    const ConversionResult& result = job.conversion;
    WarnOfRateMismatch(strRecording, result, options);
    if (!options.bQuiet)
        PrintSalvageSummary(strRecording, result.faults);
    // JSON is tested first, so a skipped or stopped recording gets its object too, even with
    // --quiet. Without JSON a stopped recording matches no branch and is left to Summarize, and a
    // skipped one is silent under --quiet.
    if (options.bJson)
        PrintJsonLine(ResultJson(strRecording, job));
    else if (job.bSkipped && !options.bQuiet)
        PrintRecordingMessage(strRecording, "skipped: " + result.strOutputPath + " already exists",
                              NamesOf(strFinal, result, options));
    else if (result.Ok() && !job.bSkipped && result.strMp4Sha256.empty())
        PrintLine(stdout, TerminalName(result.strOutputPath));
    else if (result.Ok() && !job.bSkipped) // one write, so that the lines of a batch stay together
        PrintLine(stdout, WithSha256SumLines("# " + TerminalName(result.strOutputPath), result.strRecordingSha256,
                                             strRecording, result.strMp4Sha256, result.strOutputPath,
                                             ::isatty(STDOUT_FILENO) == 1));
    else if (!result.Ok() && !result.Stopped())
        PrintRecordingMessage(strRecording, result.failure.strReason, NamesOf(strFinal, result, options));
}

// The batch: the MP4 file each recording would get, recordings that another
// one of the batch already claims that name from, and the running jobs.
class CBatch {
public:
    // Plans the names and creates the output folder; Run then does the conversions. The options
    // are kept by reference and must outlive the batch.
    explicit CBatch(const ConvertOptions& options);
    int Run();

private:
    void PlanNames();
    void Work(std::stop_token stop);
    void RunJob(std::size_t nJob, std::stop_token stop);
    void Finish(std::size_t nJob, JobResult result);
    int Summarize(int nSignal);

    const ConvertOptions& m_options;
    // The planned MP4 path of each recording. This and the next three vectors share the index of
    // m_options.recordings; refused recordings have a path here as well, since Report asks for it.
    std::vector<std::string> m_finals;
    // Written by PlanNames before a worker exists and just read afterwards, so it needs no lock.
    std::vector<std::optional<Failure>> m_refusals; // why a recording is not converted
    std::vector<JobResult> m_results;
    // 1 once Finish has stored the result, else 0; Summarize adds these up as numbers and takes 0
    // for not started.
    std::vector<char> m_done;
    CBatchProgress m_progress;
    // Guards m_nNext, m_nFinished, m_results and m_done while workers run.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Index of the next recording to hand out; those from here on have not been started.
    std::size_t m_nNext = 0;
    // Counts failed, refused, skipped and stopped recordings too; Run waits for it to reach the
    // number of recordings.
    std::size_t m_nFinished = 0;
};

CBatchProgress::Mode ProgressMode(const ConvertOptions& options)
{
    // --progress wins over --quiet and over the terminal test, so the JSON lines come even when
    // stderr is a pipe.
    if (options.bProgress)
        return CBatchProgress::Mode::kJson;
    return !options.bQuiet && ::isatty(STDERR_FILENO) ? CBatchProgress::Mode::kTerminal : CBatchProgress::Mode::kNone;
}

// The vectors get their full size here, so workers fill their own slots and nothing is reallocated
// under them. PlanNames needs m_refusals to be sized already.
CBatch::CBatch(const ConvertOptions& options)
    : m_options(options), m_refusals(options.recordings.size()), m_results(options.recordings.size()),
      m_done(options.recordings.size(), 0), m_progress(ProgressMode(options), options.recordings)
{
    PlanNames();
}

// Two recordings of the batch with one MP4 name: with suffix both are kept,
// otherwise the later one is not converted.
void CBatch::PlanNames()
{
    // Maps a normalised MP4 path to the index of the first recording that claimed it.
    std::map<std::string, std::size_t> claimed;
    int nErrno = 0;
    // The folder is created once for the batch. If that fails, each recording is refused with the
    // same reason, so each still gets its own error or JSON object.
    const std::string strFolderRefusal = CreateOutputFolder(m_options.strOutputFolder, nErrno);
    for (std::size_t i = 0; i < m_options.recordings.size(); ++i) {
        const std::string& strRecording = m_options.recordings[i];
        // Added before the refusal can skip the rest of the loop; otherwise the indexes of
        // m_finals would slip against the recordings.
        m_finals.push_back(ProductPathFor(strRecording, m_options.strOutputFolder, ".mp4"));
        if (!strFolderRefusal.empty()) {
            m_refusals[i] = ErrnoFailure(ConversionStage::kWriteMp4, nErrno, strFolderRefusal);
            continue;
        }
        std::error_code ec;
        // Spelling differences are levelled out: "out/../cam1.mp4" and "./cam1.mp4" give one key.
        // The work is done on the text, so links are not resolved.
        const std::string strKey = fs::absolute(m_finals[i], ec).lexically_normal().string();
        const auto [it, bNew] = claimed.emplace(strKey, i);
        // emplace leaves the first owner in place, and it->second names it in the message. With -o
        // out, a/cam1.h264 and b/cam1.h264 both want out/cam1.mp4: the second is refused, even
        // with skip or overwrite, unless suffix was chosen.
        if (!bNew && m_options.onExists != OnExisting::kNumber)
            m_refusals[i] = ErrnoFailure(ConversionStage::kWriteMp4, EEXIST,
                                         m_finals[i] + " is already the MP4 file of " + m_options.recordings[it->second]
                                         + " in this batch (use --on-exists suffix to keep both)");
    }
}

void CBatch::RunJob(std::size_t nJob, std::stop_token stop)
{
    const std::string& strRecording = m_options.recordings[nJob];
    const auto start = std::chrono::steady_clock::now();
    JobResult result;
    // A refused recording takes the same way through Finish as a converted one; without that
    // m_nFinished would fall short and Run would keep waiting.
    if (m_refusals[nJob]) {
        result.conversion = FailedResult(*m_refusals[nJob]);
    } else {
        CJobEvents events(strRecording, nJob, m_options.nVerbosity >= 1, m_progress);
        result = Convert(strRecording, m_finals[nJob], m_options, events, stop);
    }
    result.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::error_code ec;
    // A skipped recording did not pass through the engine, so its size is read from the existing
    // file.
    if (result.bSkipped)
        result.nMp4Bytes = fs::file_size(result.conversion.strOutputPath, ec);
    else if (result.conversion.Ok())
        result.nMp4Bytes = result.conversion.nMp4Bytes;
    Finish(nJob, std::move(result));
}

// Reports first and counts last, so Run sees the batch complete only after the last report is
// printed. Printing happens outside m_mutex, which lets other workers fetch their next recording
// meanwhile; the result is moved away only after Report has read it.
void CBatch::Finish(std::size_t nJob, JobResult result)
{
    m_progress.OnFinished(nJob, result.conversion.Ok());
    Report(m_options.recordings[nJob], m_finals[nJob], result, m_options);
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_results[nJob] = std::move(result);
    m_done[nJob] = 1;
    ++m_nFinished;
    m_changed.notify_all();
}

// The loop of one worker thread: take the next index, convert it, repeat until none is left or a
// stop is wanted. Recordings not taken by then keep m_done at 0.
void CBatch::Work(std::stop_token stop)
{
    for (;;) {
        std::size_t nJob = 0;
        {
            // The test and the increment happen under one lock, so an index goes to a single
            // worker and m_nNext does not pass the end.
            const std::lock_guard<std::mutex> lock(m_mutex);
            // A SIGPIPE comes on the thread that wrote to the closed pipe,
            // maybe this one, before the batch asks for the stop.
            if (stop.stop_requested() || CStopSignals::Received() != 0 || m_nNext == m_options.recordings.size())
                return;
            nJob = m_nNext++;
        }
        // Called without the lock, because Finish takes m_mutex itself and the other workers must
        // be able to go on.
        RunJob(nJob, stop);
    }
}

// After a stop: which recordings finished and which did not.
int CBatch::Summarize(int nSignal)
{
    // Finished means ended by itself, so failures count here too. Run calls this after joining the
    // workers, which is why the results are read without the lock.
    std::size_t nFinished = 0;
    std::size_t nStopped = 0;
    for (std::size_t i = 0; i < m_results.size(); ++i) {
        if (m_done[i] && !m_results[i].conversion.Stopped()) {
            ++nFinished;
            continue;
        }
        // Adds 1 for a stopped recording and 0 for one that was not started.
        nStopped += m_done[i];
        PrintRecordingMessage(m_options.recordings[i], m_done[i] ? "stopped; no MP4 file is left" : "not started");
    }
    // Of 5 recordings with 2 finished and 1 stopped, 2 were not started.
    const std::size_t nNotStarted = m_results.size() - nFinished - nStopped;
    PrintLine(stderr, std::string("corvex-cli: stopped by ") + SignalName(nSignal) + ": " + std::to_string(nFinished)
                          + " finished, " + std::to_string(nStopped) + " stopped, " + std::to_string(nNotStarted)
                          + " not started");
    return ExitCodeOfSignal(nSignal);
}

// Starts the workers, then stays on the calling thread to watch for signals and refresh the
// progress until the recordings are counted as finished or a signal comes. After joining the
// workers it gives the exit code: the signal's, 1 for a failure or a refusal, else 0.
int CBatch::Run()
{
    const CStopSignals signals;
    std::stop_source stopSource;
    // No more threads than recordings: 4 jobs for 2 recordings start 2.
    const std::size_t nWorkers = std::min<std::size_t>(static_cast<std::size_t>(m_options.nJobs), m_results.size());
    CorvexLog(LogLevel::kInfo, "conversions at once: %zu (usable cores: %u)\n", nWorkers, UsableCoreCount());
    std::vector<std::jthread> workers;
    // The token comes from stopSource and not from the jthread, so joining a worker does not stop
    // its conversion; only a signal seen below does.
    for (std::size_t i = 0; i < nWorkers; ++i)
        workers.emplace_back([this, stop = stopSource.get_token()] { Work(stop); });
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_nFinished < m_results.size()) {
        // Finish wakes this early; the 50 ms limit makes it a poll for signals and the beat of the
        // progress display. A wake without cause does no harm, as the loop tests its condition
        // again.
        m_changed.wait_for(lock, std::chrono::milliseconds(50));
        if (CStopSignals::Received() != 0) {
            stopSource.request_stop(); // running conversions end within half a second
            break;
        }
        // Released during the refresh so that drawing does not hold up workers in Work or Finish.
        lock.unlock();
        m_progress.Refresh();
        lock.lock();
    }
    // Must come before the join: workers still need m_mutex to store their results, and waiting
    // for them with it held would deadlock.
    lock.unlock();
    // Destroying the threads joins them. From here on the results are complete and can be read
    // without the lock.
    workers.clear();
    m_progress.Clear();
    // Asked again, as a signal may arrive after the last recording was counted; the run then still
    // ends with the summary and the signal's exit code.
    if (const int nSignal = CStopSignals::Received(); nSignal != 0)
        return Summarize(nSignal);
    const bool bAllOk = std::all_of(m_results.begin(), m_results.end(),
                                    [](const JobResult& result) { return result.conversion.Ok(); });
    return bAllOk ? 0 : 1;
}

void SetVerbosity(const ConvertOptions& options)
{
    if (options.nVerbosity >= 1)
        SetLogLineWriter(PrintStderrLine);
    else
        SetLogStream(nullptr);
    // -v shows kInfo, the level of the line in Run that tells how many conversions run at once.
    SetLogLevel(options.nVerbosity >= 2 ? LogLevel::kDebug : options.nVerbosity == 1 ? LogLevel::kInfo : LogLevel::kError);
}

// "fail" takes the last fallback; the option's IsMember check keeps other words from getting here.
OnExisting OnExistsNamed(const std::string& strName)
{
    if (strName == "skip")
        return OnExisting::kSkip;
    if (strName == "suffix")
        return OnExisting::kNumber;
    return strName == "overwrite" ? OnExisting::kReplace : OnExisting::kFail;
}

int RunConvert(ConvertOptions& options)
{
    // Must be settled before CBatch is constructed, because PlanNames already reads onExists.
    options.onExists = options.bOverwrite ? OnExisting::kReplace : OnExistsNamed(options.strOnExists);
    // The option accepts 1 to 256, so 0 can only mean that it was not given.
    if (options.nJobs <= 0)
        options.nJobs = DefaultJobs();
    SetVerbosity(options);
    return CBatch(options).Run();
}

} // namespace

void AddConvertCommand(CLI::App& app, int& nExitCode)
{
    CLI::App* pCommand = app.add_subcommand("convert", "Convert recordings into MP4 files");
    // Shared with the callback, which runs during parsing, after this function has returned; a
    // local object would be gone by then. The parser holds references to its fields as well.
    auto pOptions = std::make_shared<ConvertOptions>();
    pCommand->add_option("-o,--output-dir", pOptions->strOutputFolder,
                         "Folder for the MP4 files, created with its parents when missing "
                         "(default: each recording's own folder)");
    CLI::Option* pOnExists
        = pCommand->add_option("--on-exists", pOptions->strOnExists,
                               "When the MP4 file exists: fail (the default), skip the recording, "
                               "suffix (cam1-1.mp4, cam1-2.mp4, ...) or overwrite it")
              ->check(CLI::IsMember({"fail", "skip", "suffix", "overwrite"}))
              ->option_text("fail|skip|suffix|overwrite");
    // Giving both options is a usage error, so RunConvert need not settle a conflict between them.
    pCommand->add_flag("--overwrite", pOptions->bOverwrite, "The same as --on-exists overwrite")->excludes(pOnExists);
    pCommand->add_option("--timing", pOptions->strTiming,
                         "Frame times: header (one after another at the frame rate, the default) or audio (each "
                         "frame when the sound around it says it was taken; needs sound throughout)")
        ->check(CLI::IsMember({"header", "audio"}))
        ->option_text("header|audio");
    pCommand->add_flag("--salvage", pOptions->bSalvage,
                       "Pass over malformed audio packets and video without a start code (damaged recordings) instead of failing; "
                       "they are listed as faults");
    pCommand->add_flag("--hash", pOptions->bHash,
                       "Compute the SHA-256 of the recording and of the MP4 file (printed under the MP4 file's "
                       "name in the form of sha256sum, or in the JSON)");
    pCommand->add_option("-j,--jobs", pOptions->nJobs, "Conversions at once (default: the cores, at most 4)")
        ->check(CLI::Range(1, 256))
        ->option_text("N");
    pCommand->add_flag("--json", pOptions->bJson, "Print one JSON object per recording on stdout");
    pCommand->add_flag("--progress", pOptions->bProgress,
                       "Print the progress as JSON lines on stderr (at most twice a second per recording)");
    CLI::Option* pQuiet = pCommand->add_flag("-q,--quiet", pOptions->bQuiet, "Print only the results and errors");
    // An int flag counts its uses, so -vv gives 2.
    pCommand->add_flag("-v,--verbose", pOptions->nVerbosity, "Print the stages on stderr; -vv also the diagnostics")
        ->excludes(pQuiet);
    pCommand->add_option("recordings", pOptions->recordings, "Device recordings (.h264, .h265)")->required();
    pCommand->footer("Exit status: 0 all succeeded, 1 any failed, 2 usage error, 130 SIGINT, 143 SIGTERM, 129 SIGHUP,\n"
                     "141 SIGPIPE.\n"
                     "Ctrl-C stops every conversion and removes its partial MP4 file; a second Ctrl-C exits at once.\n");
    // nExitCode is held by reference and must outlive the application object's parsing.
    pCommand->callback([pOptions, &nExitCode] { nExitCode = RunConvert(*pOptions); });
}
