/*
 * Supplies the common steps of benchmarks that run programs as child processes. CatchInterrupts
 * installs a handler that sets a flag, and the flag takes effect only where ThrowIfInterrupted is
 * called, so callers have to poll it. PrepareRun works on the relative path kOutFolder, so the
 * current directory decides which folder is emptied. CheckMp4 reads ffprobe's text through Probe
 * and ShellOutput and throws on a mismatch.
 */
#include "bench/process_bench.h"

#include "bench/bench_support.h"
#include "bench/child_process.h"
#include "bench/conversion_inputs.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <sched.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

volatile std::sig_atomic_t g_nInterrupted = 0;

// An exception must not leave a signal handler, so this only sets the flag and ThrowIfInterrupted
// throws later, in normal flow.
void OnInterrupt(int) { g_nInterrupted = 1; }

std::string ShellOutput(const std::string& strCommandLine)
{
    std::string strOutput;
    std::FILE* pPipe = popen(strCommandLine.c_str(), "r");
    if (pPipe == nullptr)
        throw std::runtime_error("cannot run " + strCommandLine);
    char szBuffer[4096];
    while (std::size_t nRead = std::fread(szBuffer, 1, sizeof szBuffer, pPipe))
        strOutput.append(szBuffer, nRead);
    pclose(pPipe);
    return strOutput;
}

std::string Probe(const fs::path& file, const std::string& strOptions)
{
    // p=0 drops the section name, so the output starts with the bare value that CheckMp4 parses.
    return ShellOutput("ffprobe -v error " + strOptions + " -of csv=p=0 " + ShellQuote(file.string()));
}

} // namespace

void CatchInterrupts()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESTART; // wait4 goes on and reaps the child
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void ThrowIfInterrupted()
{
    if (g_nInterrupted != 0)
        throw std::runtime_error("interrupted");
}

void PrepareRun(const std::vector<fs::path>& inputs)
{
    fs::remove_all(kOutFolder);
    fs::create_directory(kOutFolder);
    sync();
    std::vector<char> block(1 << 20);
    for (const fs::path& input : inputs)
        ReadThrough(input, block);
}

Spread SpreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // Needs at least one value. An even count averages the middle two: 1, 2, 3, 10 gives (2 + 3) /
    // 2 = 2.5.
    const double dMedian = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {dMedian, values.front(), values.back()};
}

unsigned UsableCores()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // 0 means that the affinity mask could not be read.
    return sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? static_cast<unsigned>(CPU_COUNT(&cpus)) : 0;
}

double PhysicalMemoryGiB()
{
    return static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE)) / kGiB;
}

void CheckMp4(const std::string& strName, const fs::path& mp4, std::uint64_t nFrames, std::uint64_t nSeconds)
{
    const std::string strFrames = Probe(mp4, "-count_packets -select_streams v:0 -show_entries stream=nb_read_packets");
    // Text without a leading number parses as 0, so when ffprobe prints nothing the check below
    // fails unless nFrames is 0.
    const auto nFound = std::strtoull(strFrames.c_str(), nullptr, 10);
    const double dSoundSeconds = std::atof(Probe(mp4, "-select_streams a:0 -show_entries stream=duration").c_str());
    if (nFound != nFrames)
        throw std::runtime_error(strName + ": " + mp4.string() + " holds " + std::to_string(nFound) + " frames, not "
                                 + std::to_string(nFrames));
    // For nSeconds = 60, durations from 59.0 to 61.0 pass.
    if (std::abs(dSoundSeconds - static_cast<double>(nSeconds)) > 1.0)
        throw std::runtime_error(strName + ": " + mp4.string() + " holds " + std::to_string(dSoundSeconds)
                                 + " s of sound, not " + std::to_string(nSeconds));
}

Tools FindTools(const std::string& strCli)
{
    // Two steps up from the resolved executable: build/bench/x gives build, whatever the current
    // directory is.
    const fs::path buildTree = fs::canonical("/proc/self/exe").parent_path().parent_path();
    Tools tools{strCli.empty() ? buildTree / "cli" / "corvex-cli" : fs::absolute(strCli),
                buildTree / "tools" / "corvex-mkrec"};
    for (const fs::path& tool : {tools.cli, tools.mkrec}) {
        if (!fs::exists(tool))
            throw std::runtime_error(tool.string() + " not found");
    }
    for (const char* szTool : {"ffmpeg", "ffprobe"}) {
        if (!RunChild({szTool, "-version"}))
            throw std::runtime_error(std::string(szTool) + " not found on the PATH");
    }
    return tools;
}
