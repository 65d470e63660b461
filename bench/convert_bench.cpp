// A whole conversion of a camera-like device recording by corvex-cli, beside
// a plain copy of the recording (the limit) and beside ffmpeg putting the
// already separated, already encoded streams into an MP4 file (the peer),
// timed in the same run, every run a fresh process, with the peak memory of
// each.
//
// Usage: convert_bench [--runs N] [--dir FOLDER] [--cli CORVEX_CLI] [MIB...]
//        (defaults: 5 runs, TMPDIR or else /tmp, this build tree's corvex-cli,
//        recordings of 1024 and 2048 MiB)
//
// Inputs (conversion_inputs.h): three minutes of camera-like video and
// sound, encoded once; for each size, that clip's device recording (woven by
// time by corvex-mkrec) repeated to about MIB MiB, the clip's video as often,
// and the sound as often encoded by ffmpeg to AAC, all made before any timing.
//
// Rows, taken in turn in every run, each after the same preparation (the
// output folder emptied, sync, every input of every row read once, so that
// all start from the page cache and write into the same folder):
//   cp      cp --reflink=never RECORDING out/: the limit, every byte read and written once
//   dd      dd if=RECORDING of=out/durable-copy bs=1M conv=fsync: the same copy made durable, as
//           corvex makes its file before giving it its name (what the sync costs on this machine)
//   corvex  corvex-cli convert -o out RECORDING
//   ffmpeg  ffmpeg -f h264 -framerate 25 -i VIDEO -i AAC -c copy -map 0 -map 1 out/ffmpeg.mp4
// Time is wall time from the fork to the exit, cpu the user and system time,
// peak the maximum resident set size (wait4); each the median, min and max of
// the runs. The first run's outputs are checked (ffprobe: every frame, the
// length of the sound). Needs ffmpeg and ffprobe on the PATH. Work files go to
// a private folder in FOLDER (also the children's TMPDIR), removed at the end;
// about three times the largest size must be free there.
#include "bench/bench_support.h"
#include "bench/child_process.h"
#include "bench/conversion_inputs.h"
#include "bench/process_bench.h"
#include "bench/scoped_temp_folder.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kClipReserveBytes = 256ull << 20; // the clip's files beside the largest inputs
constexpr double kCorvexOverCpGoal = 2.0;
constexpr double kCorvexOverFfmpegGoal = 1.0;
constexpr double kExtraPeakGoalMiB = 16.0;

struct Options {
    std::vector<std::uint64_t> sizesMiB{1024, 2048};
    int nRuns = 5;
    std::string strFolder;
    std::string strCli;
};

// What a row runs and what it leaves in the output folder.
struct Contender {
    std::string strName;
    std::vector<std::string> args;
    fs::path output;
    bool bMp4 = false;
    bool bReadsOnly = false; // writes nothing: output is what it reads beside the recording
};

struct Row {
    Contender contender;
    std::vector<ChildUsage> runs;
    std::uint64_t nOutputBytes = 0;
};

Spread SpreadOf(const Row& row, double ChildUsage::*pField)
{
    std::vector<double> values;
    for (const ChildUsage& usage : row.runs)
        values.push_back(usage.*pField);
    return ::SpreadOf(values);
}

std::string CommandLine(const std::vector<std::string>& args)
{
    std::string strLine;
    for (const auto& strArg : args)
        strLine += (strLine.empty() ? "" : " ") + strArg;
    return strLine;
}

std::uint64_t CheckedOutputBytes(const Contender& contender, const ConversionInputs& inputs)
{
    if (contender.bReadsOnly)
        return 0;
    if (!fs::exists(contender.output))
        throw std::runtime_error(contender.strName + " did not write " + contender.output.string());
    if (contender.bMp4)
        CheckMp4(contender.strName, contender.output, inputs.nFrames, inputs.nSeconds);
    else if (fs::file_size(contender.output) != fs::file_size(inputs.recording))
        throw std::runtime_error(contender.strName + " wrote a copy of another size");
    return fs::file_size(contender.output);
}

// The MP4 file that the verify row reads, made once before the runs.
const fs::path kVerifiedMp4 = "verified/recording.mp4";

// The rows, by name.
const char* const kCopyRow = "cp (the limit)";
const char* const kDurableCopyRow = "dd conv=fsync (durable)";
const char* const kCorvexRow = "corvex-cli convert";
const char* const kFfmpegRow = "ffmpeg mux (the peer)";
const char* const kHashRow = "corvex-cli convert --hash";
const char* const kVerifyRow = "corvex-cli verify";

void MakeVerifiedMp4(const ConversionInputs& inputs, const Tools& tools)
{
    fs::remove_all(kVerifiedMp4.parent_path());
    const std::vector<std::string> args{tools.cli.string(), "convert", "-q", "-o", kVerifiedMp4.parent_path().string(),
                                        inputs.recording.string()};
    if (!RunChild(args))
        throw std::runtime_error("cannot make the MP4 file to verify: " + CommandLine(args));
    fs::rename(kVerifiedMp4.parent_path() / inputs.recording.filename().replace_extension(".mp4"), kVerifiedMp4);
}

std::vector<Contender> ContendersFor(const ConversionInputs& inputs, const Tools& tools)
{
    const fs::path copy = kOutFolder / inputs.recording.filename();
    const fs::path durableCopy = kOutFolder / "durable-copy";
    const fs::path corvexMp4 = kOutFolder / inputs.recording.filename().replace_extension(".mp4");
    const fs::path ffmpegMp4 = kOutFolder / "ffmpeg.mp4";
    return {
        {kCopyRow, {"cp", "--reflink=never", inputs.recording.string(), kOutFolder.string() + "/"}, copy},
        {kDurableCopyRow,
         {"dd", "if=" + inputs.recording.string(), "of=" + durableCopy.string(), "bs=1M", "conv=fsync", "status=none"},
         durableCopy},
        {kCorvexRow,
         {tools.cli.string(), "convert", "-o", kOutFolder.string(), inputs.recording.string()},
         corvexMp4,
         true},
        {kFfmpegRow,
         {"ffmpeg", "-nostdin", "-v", "error", "-f", "h264", "-framerate", std::to_string(inputs.nFrameRate), "-i",
          inputs.video.string(), "-i", inputs.aac.string(), "-c", "copy", "-map", "0", "-map", "1",
          ffmpegMp4.string()},
         ffmpegMp4,
         true},
        {kHashRow,
         {tools.cli.string(), "convert", "--hash", "-o", kOutFolder.string(), inputs.recording.string()},
         corvexMp4,
         true},
        {kVerifyRow,
         {tools.cli.string(), "verify", inputs.recording.string(), kVerifiedMp4.string()},
         kVerifiedMp4,
         false,
         true},
    };
}

// Every run takes the rows in turn, so that whatever else the machine does
// falls on all of them alike.
std::vector<Row> Measure(const ConversionInputs& inputs, const Tools& tools, int nRuns)
{
    std::vector<Row> rows;
    for (const Contender& contender : ContendersFor(inputs, tools))
        rows.push_back({contender, {}});
    MakeVerifiedMp4(inputs, tools);
    for (int nRun = 0; nRun < nRuns; ++nRun) {
        for (Row& row : rows) {
            ThrowIfInterrupted();
            PrepareRun({inputs.recording, inputs.video, inputs.aac, kVerifiedMp4});
            const auto usage = RunChild(row.contender.args);
            ThrowIfInterrupted();
            if (!usage)
                throw std::runtime_error(row.contender.strName + " failed: " + CommandLine(row.contender.args));
            row.runs.push_back(*usage);
            if (nRun == 0)
                row.nOutputBytes = CheckedOutputBytes(row.contender, inputs);
        }
    }
    fs::remove_all(kOutFolder);
    fs::remove_all(kVerifiedMp4.parent_path());
    return rows;
}

void PrintRows(const std::vector<Row>& rows)
{
    std::printf("  %-24s %-22s %8s  %-20s %8s\n", "", "  time s", "cpu s", "  peak MiB", "output");
    std::printf("  %-24s %8s %6s %6s %8s  %8s %5s %5s %8s\n", "", "median", "min", "max", "median", "median", "min",
                "max", "MiB");
    for (const Row& row : rows) {
        const Spread time = SpreadOf(row, &ChildUsage::dSeconds);
        const Spread peak = SpreadOf(row, &ChildUsage::dPeakMiB);
        std::printf("  %-24s %8.3f %6.3f %6.3f %8.3f  %8.1f %5.1f %5.1f %8.1f\n", row.contender.strName.c_str(),
                    time.dMedian, time.dMin, time.dMax, SpreadOf(row, &ChildUsage::dCpuSeconds).dMedian, peak.dMedian,
                    peak.dMin, peak.dMax, static_cast<double>(row.nOutputBytes) / kMiB);
    }
}

template <typename... Values>
std::string Format(const char* szFormat, Values... values)
{
    char szText[128];
    std::snprintf(szText, sizeof szText, szFormat, values...);
    return szText;
}

void PrintGoal(const char* szWhat, const std::string& strFigure, const std::string& strGoal, bool bMet)
{
    std::printf("  %-26s %-11s goal: %-24s %s\n", szWhat, strFigure.c_str(), strGoal.c_str(), bMet ? "met" : "NOT MET");
}

// The median of a row's field.
double MedianOf(const std::vector<Row>& rows, const char* szRow, double ChildUsage::*pField)
{
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.contender.strName == szRow; });
    return SpreadOf(*it, pField).dMedian;
}

void PrintGoals(const std::vector<Row>& rows)
{
    const auto seconds = [&](const char* szRow) { return MedianOf(rows, szRow, &ChildUsage::dSeconds); };
    const auto peak = [&](const char* szRow) { return MedianOf(rows, szRow, &ChildUsage::dPeakMiB); };
    const double dOverCp = seconds(kCorvexRow) / seconds(kCopyRow);
    const double dOverFfmpeg = seconds(kCorvexRow) / seconds(kFfmpegRow);
    const double dExtraPeak = peak(kCorvexRow) - peak(kFfmpegRow);
    const double dHashCost = seconds(kHashRow) - seconds(kCorvexRow);
    PrintGoal("corvex / cp time", Format("%.2fx", dOverCp), Format("at most %gx", kCorvexOverCpGoal),
              dOverCp <= kCorvexOverCpGoal);
    PrintGoal("corvex / ffmpeg mux time", Format("%.2fx", dOverFfmpeg),
              Format("below %gx (faster)", kCorvexOverFfmpegGoal), dOverFfmpeg < kCorvexOverFfmpegGoal);
    std::printf("  %-26s %.2fx\n", "corvex / durable copy", seconds(kCorvexRow) / seconds(kDurableCopyRow));
    std::printf("  %-26s %+.3f s\n", "cost of a copy's sync", seconds(kDurableCopyRow) - seconds(kCopyRow));
    std::printf("  %-26s %+.3f s (%+.0f%%)\n", "cost of --hash", dHashCost, 100.0 * dHashCost / seconds(kCorvexRow));
    std::printf("  %-26s %.2fx\n", "verify / cp time", seconds(kVerifyRow) / seconds(kCopyRow));
    PrintGoal("corvex - ffmpeg mux peak", Format("%+.1f MiB", dExtraPeak), Format("at most %+g MiB", kExtraPeakGoalMiB),
              dExtraPeak <= kExtraPeakGoalMiB);
}

void PrintCommands(const std::vector<Row>& rows)
{
    std::printf("  commands:\n");
    for (const Row& row : rows)
        std::printf("    %s\n", CommandLine(row.contender.args).c_str());
}

void MeasureSize(const CameraClip& clip, std::uint64_t nMiB, const Tools& tools, int nRuns)
{
    const ConversionInputs inputs = MakeConversionInputs(clip, nMiB << 20, std::to_string(nMiB));
    std::printf("\nrecording of about %llu MiB: %.1f MiB, %llu copies of the clip, %.1f min, %llu frames; "
                "peer inputs: %.1f MiB video, %.1f MiB AAC\n",
                static_cast<unsigned long long>(nMiB), static_cast<double>(fs::file_size(inputs.recording)) / kMiB,
                static_cast<unsigned long long>(inputs.nCopies), static_cast<double>(inputs.nSeconds) / 60,
                static_cast<unsigned long long>(inputs.nFrames),
                static_cast<double>(fs::file_size(inputs.video)) / kMiB,
                static_cast<double>(fs::file_size(inputs.aac)) / kMiB);
    std::fflush(stdout);
    const std::vector<Row> rows = Measure(inputs, tools, nRuns);
    RemoveConversionInputs(inputs);
    PrintRows(rows);
    PrintGoals(rows);
    PrintCommands(rows);
    std::fflush(stdout);
}

// False, after saying so, when the folder lacks the room for the largest size.
bool HasRoom(const fs::path& folder, std::uint64_t nLargestMiB)
{
    const std::uint64_t nNeeded = 3 * (nLargestMiB << 20) + kClipReserveBytes;
    const std::uint64_t nFree = fs::space(folder).available;
    std::printf("work folder %s: %.1f GiB free, about %.1f GiB needed (three times the largest size)\n",
                folder.c_str(), static_cast<double>(nFree) / kGiB, static_cast<double>(nNeeded) / kGiB);
    if (nFree >= nNeeded)
        return true;
    std::fprintf(stderr,
                 "convert_bench: not enough free disk space in %s: about %.1f GiB are needed for recordings of %llu "
                 "MiB, only %.1f GiB are free. Give smaller sizes or another folder (--dir).\n",
                 folder.parent_path().c_str(), static_cast<double>(nNeeded) / kGiB,
                 static_cast<unsigned long long>(nLargestMiB), static_cast<double>(nFree) / kGiB);
    return false;
}

void PrintMachine(std::uint64_t nLargestMiB)
{
    const double dMemoryGiB = PhysicalMemoryGiB();
    std::printf("machine: %u cores (%u usable by this process), %.1f GiB of memory\n",
                std::thread::hardware_concurrency(), UsableCores(), dMemoryGiB);
    if (dMemoryGiB * kGiB < 3.0 * static_cast<double>(nLargestMiB << 20) + kGiB)
        std::printf("warning: the inputs and an output of the largest size may not all fit in the page cache; "
                    "then the times include the disk\n");
}

int Run(const Options& options)
{
    const Tools tools = FindTools(options.strCli);
    const fs::path parent =
        fs::absolute(options.strFolder.empty() ? fs::temp_directory_path() : fs::path(options.strFolder));
    const CScopedTempFolder work(parent, "corvex-convert-bench-");
    if (!work.IsCreated())
        throw std::runtime_error("cannot create a folder in " + parent.string() + ": "
                                 + std::strerror(work.CreationError()));
    const std::uint64_t nLargestMiB = *std::max_element(options.sizesMiB.begin(), options.sizesMiB.end());
    PrintMachine(nLargestMiB);
    if (!HasRoom(work.Path(), nLargestMiB))
        return 1;
    setenv("TMPDIR", work.Path().c_str(), 1); // what corvex-cli writes on its way goes to the same disk
    fs::current_path(work.Path());

    std::printf("corvex-cli: %s\n", tools.cli.c_str());
    std::fflush(stdout);
    const CameraClip clip = MakeCameraClip(tools.mkrec);
    std::printf("clip: %llu s, %llu frames of 704x576 H.264 (%.2f Mbit/s), speech under pink noise and sweeps "
                "as A-law; recording %.1f MiB\n",
                static_cast<unsigned long long>(clip.nSeconds), static_cast<unsigned long long>(clip.nFrames),
                static_cast<double>(fs::file_size(clip.video)) * 8 / static_cast<double>(clip.nSeconds) / 1e6,
                static_cast<double>(fs::file_size(clip.recording)) / kMiB);
    std::printf("%d runs of each row in turn, each after the same warm-up\n", options.nRuns);
    for (const std::uint64_t nMiB : options.sizesMiB) {
        ThrowIfInterrupted();
        MeasureSize(clip, nMiB, tools, options.nRuns);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Times a whole conversion by corvex-cli beside cp and ffmpeg's mux", "convert_bench"};
    Options options;
    app.add_option("MIB", options.sizesMiB, "recording sizes in MiB")
        ->capture_default_str()
        ->check(CLI::Range(1, 1 << 20));
    app.add_option("-r,--runs", options.nRuns, "timed runs of each row")
        ->capture_default_str()
        ->check(CLI::Range(1, 1000));
    app.add_option("-d,--dir", options.strFolder, "folder for the work files (default: TMPDIR, else /tmp)");
    app.add_option("--cli", options.strCli, "corvex-cli to time (default: this build tree's)");
    CLI11_PARSE(app, argc, argv);
    CatchInterrupts();
    try {
        return Run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "convert_bench: %s\n", e.what());
        return 1;
    }
}
