// A batch of camera-like device recordings converted by corvex-cli with
// -j 1, 2, 4 and 8, beside cp of the same files, timed in the same run, every
// run a fresh process.
//
// Usage: batch_bench [--count N] [--mib MIB] [--runs N] [--dir FOLDER] [--cli CORVEX_CLI] [JOBS...]
//        (defaults: 16 recordings of 256 MiB, 1 run, TMPDIR or else /tmp, this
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
//   cp       cp --reflink=never RECORDING... out/: the limit, every byte read and written once
//   -j N     corvex-cli convert -q -j N -o out RECORDING...
// Throughput is the recordings' bytes over the wall time, in MB/s (10^6
// bytes); the median over the runs, with min and max of the time. Below them
// the goal: -j 4 at least 2.5 times the throughput of -j 1 on a machine with
// 4 or more cores. The first run's outputs are checked: one MP4 file per
// recording, all of about one size. Work files go to a private folder in
// FOLDER (also the children's TMPDIR), removed at the end; about twice N times
// MIB must be free there.
#include "bench/child_process.h"
#include "bench/conversion_inputs.h"
#include "convert/scoped_temp_folder.h"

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

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kGiB = kMiB * 1024.0;
constexpr double kSpeedUpGoal = 2.5;
constexpr int kGoalJobs = 4;
const fs::path kOutFolder = "out";

struct Options {
    int nCount = 16;
    std::uint64_t nMiB = 256;
    int nRuns = 1;
    std::vector<int> jobs{1, 2, 4, 8};
    std::string strFolder;
    std::string strCli;
};

struct Row {
    std::string strName;
    std::vector<std::string> args;
    int nJobs = 0; // 0 for cp
    std::vector<double> seconds;
};

void PrepareRun(const std::vector<fs::path>& recordings)
{
    fs::remove_all(kOutFolder);
    fs::create_directory(kOutFolder);
    sync();
    std::vector<char> block(1 << 20);
    for (const fs::path& recording : recordings)
        ReadThrough(recording, block);
}

// One MP4 file (or copy) per recording, all of about one size (the order in
// which sound and picture interleave may differ by a few bytes).
void CheckOutputs(const Row& row, const std::vector<fs::path>& recordings)
{
    std::vector<std::uintmax_t> sizes;
    for (const fs::path& recording : recordings) {
        const std::string strName = row.nJobs == 0 ? recording.filename().string() : recording.stem().string() + ".mp4";
        const fs::path output = kOutFolder / strName;
        if (!fs::exists(output))
            throw std::runtime_error(row.strName + " did not write " + output.string());
        sizes.push_back(fs::file_size(output));
    }
    const auto [pSmallest, pLargest] = std::minmax_element(sizes.begin(), sizes.end());
    if (static_cast<double>(*pLargest - *pSmallest) > 0.001 * static_cast<double>(*pLargest))
        throw std::runtime_error(row.strName + " wrote outputs of different sizes");
}

std::vector<Row> RowsFor(const std::vector<fs::path>& recordings, const fs::path& cli, const std::vector<int>& jobs)
{
    std::vector<Row> rows;
    Row copy{"cp", {"cp", "--reflink=never"}, 0, {}};
    for (const fs::path& recording : recordings)
        copy.args.push_back(recording.string());
    copy.args.push_back(kOutFolder.string() + "/");
    rows.push_back(copy);
    for (int nJobs : jobs) {
        Row row{"-j " + std::to_string(nJobs),
                {cli.string(), "convert", "-q", "-j", std::to_string(nJobs), "-o", kOutFolder.string()},
                nJobs,
                {}};
        for (const fs::path& recording : recordings)
            row.args.push_back(recording.string());
        rows.push_back(row);
    }
    return rows;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void Measure(std::vector<Row>& rows, const std::vector<fs::path>& recordings, int nRuns)
{
    for (int nRun = 0; nRun < nRuns; ++nRun) {
        for (Row& row : rows) {
            PrepareRun(recordings);
            const std::optional<ChildUsage> usage = RunChild(row.args);
            if (!usage)
                throw std::runtime_error(row.strName + " failed");
            if (nRun == 0)
                CheckOutputs(row, recordings);
            row.seconds.push_back(usage->dSeconds);
            std::printf("  run %d %-6s %8.2f s\n", nRun + 1, row.strName.c_str(), usage->dSeconds);
            std::fflush(stdout);
        }
    }
    fs::remove_all(kOutFolder);
}

void PrintRows(const std::vector<Row>& rows, double dBytes)
{
    std::printf("\n%-6s %10s %10s %10s %12s %10s\n", "row", "median s", "min s", "max s", "MB/s", "x cp");
    const double dCopyRate = dBytes / Median(rows.front().seconds) / 1e6;
    for (const Row& row : rows) {
        const double dRate = dBytes / Median(row.seconds) / 1e6;
        std::printf("%-6s %10.2f %10.2f %10.2f %12.1f %10.2f\n", row.strName.c_str(), Median(row.seconds),
                    *std::min_element(row.seconds.begin(), row.seconds.end()),
                    *std::max_element(row.seconds.begin(), row.seconds.end()), dRate, dRate / dCopyRate);
    }
    const auto find = [&](int nJobs) {
        return std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.nJobs == nJobs; });
    };
    const auto one = find(1);
    const auto four = find(kGoalJobs);
    if (one == rows.end() || four == rows.end())
        return;
    const double dSpeedUp = Median(one->seconds) / Median(four->seconds);
    const bool bApplies = std::thread::hardware_concurrency() >= static_cast<unsigned>(kGoalJobs);
    std::printf("\ngoal: -j 4 at least %.1fx the throughput of -j 1 (4 or more cores): %.2fx, %s\n", kSpeedUpGoal,
                dSpeedUp, !bApplies ? "not applicable (fewer cores)" : dSpeedUp >= kSpeedUpGoal ? "met" : "NOT met");
}

std::vector<fs::path> MakeRecordings(const fs::path& mkrec, const Options& options)
{
    const CameraClip clip = MakeCameraClip(mkrec);
    const ConversionInputs inputs = MakeConversionInputs(clip, options.nMiB << 20, "batch");
    fs::remove(inputs.video);
    fs::remove(inputs.aac);
    std::vector<fs::path> recordings;
    for (int i = 0; i < options.nCount; ++i) {
        const fs::path recording = "cam" + std::to_string(i) + ".h264";
        fs::copy_file(inputs.recording, recording);
        recordings.push_back(fs::absolute(recording));
    }
    fs::remove(inputs.recording);
    for (const fs::path& file : {clip.video, clip.alaw, clip.recording})
        fs::remove(file);
    return recordings;
}

int Run(const Options& options)
{
    const fs::path buildTree = fs::canonical("/proc/self/exe").parent_path().parent_path();
    const fs::path cli = options.strCli.empty() ? buildTree / "cli" / "corvex-cli" : fs::absolute(options.strCli);
    const fs::path mkrec = buildTree / "tools" / "corvex-mkrec";
    const fs::path parent = fs::absolute(options.strFolder.empty() ? fs::temp_directory_path() : fs::path(options.strFolder));
    const CScopedTempFolder work(parent, "corvex-batch-bench-");
    if (!work.IsCreated())
        throw std::runtime_error("cannot create a folder in " + parent.string() + ": " + std::strerror(work.CreationError()));
    const double dNeeded = 2.0 * options.nCount * static_cast<double>(options.nMiB) * kMiB + kGiB;
    const double dFree = static_cast<double>(fs::space(work.Path()).available);
    std::printf("machine: %u cores, %.1f GiB of memory; work folder %s: %.1f GiB free, about %.1f GiB needed\n",
                std::thread::hardware_concurrency(),
                static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE)) / kGiB,
                work.Path().c_str(), dFree / kGiB, dNeeded / kGiB);
    if (dFree < dNeeded) {
        std::fprintf(stderr, "batch_bench: not enough free disk space; give fewer or smaller recordings\n");
        return 1;
    }
    setenv("TMPDIR", work.Path().c_str(), 1);
    fs::current_path(work.Path());
    const std::vector<fs::path> recordings = MakeRecordings(mkrec, options);
    double dBytes = 0;
    for (const fs::path& recording : recordings)
        dBytes += static_cast<double>(fs::file_size(recording));
    std::printf("%zu recordings of %.1f MiB (%.2f GiB in all); corvex-cli: %s\n", recordings.size(),
                dBytes / recordings.size() / kMiB, dBytes / kGiB, cli.c_str());
    std::vector<Row> rows = RowsFor(recordings, cli, options.jobs);
    Measure(rows, recordings, options.nRuns);
    PrintRows(rows, dBytes);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Times corvex-cli converting a batch with -j 1, 2, 4, 8 beside cp", "batch_bench"};
    Options options;
    app.add_option("JOBS", options.jobs, "values of -j")->capture_default_str()->check(CLI::Range(1, 256));
    app.add_option("-n,--count", options.nCount, "recordings in the batch")->capture_default_str()->check(CLI::Range(1, 1000));
    app.add_option("-m,--mib", options.nMiB, "size of each recording in MiB")->capture_default_str()->check(CLI::Range(1, 1 << 16));
    app.add_option("-r,--runs", options.nRuns, "timed runs of each row")->capture_default_str()->check(CLI::Range(1, 100));
    app.add_option("-d,--dir", options.strFolder, "folder for the work files (default: TMPDIR, else /tmp)");
    app.add_option("--cli", options.strCli, "corvex-cli to time (default: this build tree's)");
    CLI11_PARSE(app, argc, argv);
    try {
        return Run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "batch_bench: %s\n", e.what());
        return 1;
    }
}
