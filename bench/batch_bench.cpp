// A batch of camera-like device recordings converted by corvex-cli with
// -j 1, 2, 4 and 8, beside cp of the same files and beside as many ffmpeg
// muxes run as many at once, timed in the same run, every run a fresh
// process.
//
// Usage: batch_bench [--count N] [--mib MIB] [--runs N] [--dir FOLDER] [--cli CORVEX_CLI] [JOBS...]
//        (defaults: 16 recordings of 256 MiB, 3 runs, TMPDIR or else /tmp, this
//        build tree's corvex-cli, jobs 1 2 4 8)
//
// Inputs (conversion_inputs.h): three minutes of camera-like video and sound,
// encoded once and woven by time into a device recording by corvex-mkrec,
// repeated to about MIB MiB, then copied N times (separate files, so that
// each is read from its own pages), all before any timing.
//
// Rows, taken in turn in every run, each after the same preparation (the
// output folder emptied, sync, every recording read once, so that all start
// from the page cache and write into the same folder):
//   cp          cp --reflink=never RECORDING... out/: the limit, every byte read and written once
//   -j N        corvex-cli convert -q -j N -o out RECORDING...
//   ffmpeg -P N the peer: for each recording, ffmpeg putting the clip's already
//               separated, already encoded streams into an MP4 file
//               (convert_bench's peer), N at once (xargs -P N)
// Throughput is the recordings' bytes over the wall time, in MB/s (10^6
// bytes); the median over the runs, with min and max of the time. Below them
// the goal: -j 4 at least 2.5 times the throughput of -j 1 on a machine with
// 4 or more cores, and corvex's time beside the peer's at each N. The first
// run's outputs are checked: one file per recording, each MP4 file with all
// its frames and its sound (ffprobe). Work files go to a private folder in
// FOLDER (also the children's TMPDIR), removed at the end; about twice N times
// MIB must be free there.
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

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr double kSpeedUpGoal = 2.5;
constexpr int kGoalJobs = 4;

struct Options {
    int nCount = 16;
    std::uint64_t nMiB = 256;
    int nRuns = 3;
    std::vector<int> jobs{1, 2, 4, 8};
    std::string strFolder;
    std::string strCli;
};

enum class RowKind { kCopy, kCorvex, kFfmpeg };

struct Row {
    std::string strName;
    std::vector<std::string> args;
    RowKind kind = RowKind::kCopy;
    int nJobs = 0;
    std::vector<double> seconds;
};

// The batch, and what the peer muxes for each of its recordings.
struct Batch {
    std::vector<fs::path> recordings;
    ConversionInputs peer; // the recording's streams, separated and encoded
};

// What the row writes for recording i.
fs::path OutputOf(const Row& row, const Batch& batch, std::size_t i)
{
    switch (row.kind) {
    case RowKind::kCopy: return kOutFolder / batch.recordings[i].filename();
    case RowKind::kCorvex: return kOutFolder / (batch.recordings[i].stem().string() + ".mp4");
    case RowKind::kFfmpeg: return kOutFolder / ("ffmpeg-" + std::to_string(i) + ".mp4");
    }
    return {};
}

// One file per recording; each MP4 file with all its frames and its sound.
void CheckOutputs(const Row& row, const Batch& batch)
{
    for (std::size_t i = 0; i < batch.recordings.size(); ++i) {
        const fs::path output = OutputOf(row, batch, i);
        if (!fs::exists(output))
            throw std::runtime_error(row.strName + " did not write " + output.string());
        if (row.kind != RowKind::kCopy)
            CheckMp4(row.strName, output, batch.peer.nFrames, batch.peer.nSeconds);
    }
}

// N ffmpeg processes at once, one MP4 file per recording of the batch.
Row PeerRow(const Batch& batch, int nJobs)
{
    const std::string strMux = "ffmpeg -nostdin -v error -f h264 -framerate " + std::to_string(batch.peer.nFrameRate)
        + " -i " + ShellQuote(batch.peer.video.string()) + " -i " + ShellQuote(batch.peer.aac.string())
        + " -c copy -map 0 -map 1 " + ShellQuote(kOutFolder.string()) + "/ffmpeg-{}.mp4";
    const std::string strLine = "seq 0 " + std::to_string(batch.recordings.size() - 1) + " | xargs -P "
        + std::to_string(nJobs) + " -I{} " + strMux;
    return {"ffmpeg -P " + std::to_string(nJobs), {"sh", "-c", strLine}, RowKind::kFfmpeg, nJobs, {}};
}

std::vector<Row> RowsFor(const Batch& batch, const fs::path& cli, const std::vector<int>& jobs)
{
    std::vector<Row> rows;
    Row copy{"cp", {"cp", "--reflink=never"}, RowKind::kCopy, 0, {}};
    for (const fs::path& recording : batch.recordings)
        copy.args.push_back(recording.string());
    copy.args.push_back(kOutFolder.string() + "/");
    rows.push_back(copy);
    for (int nJobs : jobs) {
        Row row{"-j " + std::to_string(nJobs),
                {cli.string(), "convert", "-q", "-j", std::to_string(nJobs), "-o", kOutFolder.string()},
                RowKind::kCorvex,
                nJobs,
                {}};
        for (const fs::path& recording : batch.recordings)
            row.args.push_back(recording.string());
        rows.push_back(row);
        rows.push_back(PeerRow(batch, nJobs));
    }
    return rows;
}

double Median(const std::vector<double>& values) { return SpreadOf(values).dMedian; }

void Measure(std::vector<Row>& rows, const Batch& batch, int nRuns)
{
    std::vector<fs::path> inputs = batch.recordings;
    inputs.push_back(batch.peer.video);
    inputs.push_back(batch.peer.aac);
    for (int nRun = 0; nRun < nRuns; ++nRun) {
        for (Row& row : rows) {
            ThrowIfInterrupted();
            PrepareRun(inputs);
            const std::optional<ChildUsage> usage = RunChild(row.args);
            ThrowIfInterrupted();
            if (!usage)
                throw std::runtime_error(row.strName + " failed");
            if (nRun == 0)
                CheckOutputs(row, batch);
            row.seconds.push_back(usage->dSeconds);
            std::printf("  run %d %-11s %8.2f s\n", nRun + 1, row.strName.c_str(), usage->dSeconds);
            std::fflush(stdout);
        }
    }
    fs::remove_all(kOutFolder);
}

void PrintRows(const std::vector<Row>& rows, double dBytes)
{
    std::printf("\n%-11s %10s %10s %10s %12s %10s\n", "row", "median s", "min s", "max s", "MB/s", "x cp");
    const double dCopyRate = dBytes / Median(rows.front().seconds) / 1e6;
    for (const Row& row : rows) {
        const double dRate = dBytes / Median(row.seconds) / 1e6;
        std::printf("%-11s %10.2f %10.2f %10.2f %12.1f %10.2f\n", row.strName.c_str(), Median(row.seconds),
                    *std::min_element(row.seconds.begin(), row.seconds.end()),
                    *std::max_element(row.seconds.begin(), row.seconds.end()), dRate, dRate / dCopyRate);
    }
    const auto find = [&](RowKind kind, int nJobs) {
        return std::find_if(rows.begin(), rows.end(),
                            [&](const Row& row) { return row.kind == kind && row.nJobs == nJobs; });
    };
    std::printf("\n");
    for (const Row& row : rows) {
        if (row.kind == RowKind::kCorvex)
            std::printf("corvex -j %d / ffmpeg -P %d time: %.2fx\n", row.nJobs, row.nJobs,
                        Median(row.seconds) / Median(find(RowKind::kFfmpeg, row.nJobs)->seconds));
    }
    const auto one = find(RowKind::kCorvex, 1);
    const auto four = find(RowKind::kCorvex, kGoalJobs);
    if (one == rows.end() || four == rows.end())
        return;
    const double dSpeedUp = Median(one->seconds) / Median(four->seconds);
    const bool bApplies = UsableCores() >= static_cast<unsigned>(kGoalJobs);
    std::printf("goal: -j 4 at least %.1fx the throughput of -j 1 (4 or more cores): %.2fx, %s\n", kSpeedUpGoal,
                dSpeedUp, !bApplies ? "not applicable (fewer cores)" : dSpeedUp >= kSpeedUpGoal ? "met" : "NOT met");
}

Batch MakeBatch(const fs::path& mkrec, const Options& options)
{
    const CameraClip clip = MakeCameraClip(mkrec);
    Batch batch{{}, MakeConversionInputs(clip, options.nMiB << 20, "batch")};
    for (int i = 0; i < options.nCount; ++i) {
        const fs::path recording = "cam" + std::to_string(i) + ".h264";
        fs::copy_file(batch.peer.recording, recording);
        batch.recordings.push_back(fs::absolute(recording));
    }
    fs::remove(batch.peer.recording);
    for (const fs::path& file : {clip.video, clip.alaw, clip.recording})
        fs::remove(file);
    return batch;
}

int Run(const Options& options)
{
    const Tools tools = FindTools(options.strCli);
    const fs::path parent = fs::absolute(options.strFolder.empty() ? fs::temp_directory_path() : fs::path(options.strFolder));
    const CScopedTempFolder work(parent, "corvex-batch-bench-");
    if (!work.IsCreated())
        throw std::runtime_error("cannot create a folder in " + parent.string() + ": " + std::strerror(work.CreationError()));
    const double dNeeded = 2.0 * (options.nCount + 1) * static_cast<double>(options.nMiB) * kMiB + kGiB;
    const double dFree = static_cast<double>(fs::space(work.Path()).available);
    std::printf("machine: %u cores (%u usable by this process), %.1f GiB of memory; work folder %s: %.1f GiB free, "
                "about %.1f GiB needed\n",
                std::thread::hardware_concurrency(), UsableCores(), PhysicalMemoryGiB(), work.Path().c_str(),
                dFree / kGiB, dNeeded / kGiB);
    if (dFree < dNeeded) {
        std::fprintf(stderr, "batch_bench: not enough free disk space; give fewer or smaller recordings\n");
        return 1;
    }
    setenv("TMPDIR", work.Path().c_str(), 1);
    fs::current_path(work.Path());
    const Batch batch = MakeBatch(tools.mkrec, options);
    double dBytes = 0;
    for (const fs::path& recording : batch.recordings)
        dBytes += static_cast<double>(fs::file_size(recording));
    std::printf("%zu recordings of %.1f MiB (%.2f GiB in all); corvex-cli: %s\n", batch.recordings.size(),
                dBytes / static_cast<double>(batch.recordings.size()) / kMiB, dBytes / kGiB, tools.cli.c_str());
    std::vector<Row> rows = RowsFor(batch, tools.cli, options.jobs);
    Measure(rows, batch, options.nRuns);
    RemoveConversionInputs(batch.peer);
    PrintRows(rows, dBytes);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Times corvex-cli converting a batch with -j 1, 2, 4, 8 beside cp and ffmpeg", "batch_bench"};
    Options options;
    app.add_option("JOBS", options.jobs, "values of -j")->capture_default_str()->check(CLI::Range(1, 256));
    app.add_option("-n,--count", options.nCount, "recordings in the batch")->capture_default_str()->check(CLI::Range(1, 1000));
    app.add_option("-m,--mib", options.nMiB, "size of each recording in MiB")->capture_default_str()->check(CLI::Range(1, 1 << 16));
    app.add_option("-r,--runs", options.nRuns, "timed runs of each row")->capture_default_str()->check(CLI::Range(1, 100));
    app.add_option("-d,--dir", options.strFolder, "folder for the work files (default: TMPDIR, else /tmp)");
    app.add_option("--cli", options.strCli, "corvex-cli to time (default: this build tree's)");
    CLI11_PARSE(app, argc, argv);
    CatchInterrupts();
    try {
        return Run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "batch_bench: %s\n", e.what());
        return 1;
    }
}
