#pragma once
// What the benchmarks that time corvex-cli in fresh processes share: the
// output folder and its warm-up, medians, the check of an MP4 file, the
// machine, and Ctrl-C.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kGiB = kMiB * 1024.0;
// Where every row writes, below the work folder.
inline const std::filesystem::path kOutFolder = "out";

// Ctrl-C (or SIGTERM) ends the child that runs (handlers do not survive exec)
// and then the benchmark by an exception from ThrowIfInterrupted, so that
// its work folder goes with it.
void CatchInterrupts();
void ThrowIfInterrupted();

// Before each row: the output folder emptied, sync (nothing an earlier row
// wrote is still on its way to the disk), every input read once, so that
// each row starts from the same page cache.
void PrepareRun(const std::vector<std::filesystem::path>& inputs);

struct Spread {
    double dMedian = 0;
    double dMin = 0;
    double dMax = 0;
};
Spread SpreadOf(std::vector<double> values);

// The cores this process may use, and the machine's memory.
unsigned UsableCores();
double PhysicalMemoryGiB();

// The programs a benchmark runs: corvex-cli (strCli, or this build tree's)
// and corvex-mkrec of this build tree. Throws std::runtime_error when one of
// them, ffmpeg or ffprobe is missing.
struct Tools {
    std::filesystem::path cli;
    std::filesystem::path mkrec;
};
Tools FindTools(const std::string& strCli);

// Throws std::runtime_error unless the MP4 file holds nFrames video frames
// and about nSeconds of sound (ffprobe).
void CheckMp4(const std::string& strName, const std::filesystem::path& mp4, std::uint64_t nFrames,
              std::uint64_t nSeconds);
