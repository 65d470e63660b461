// Speed of the AAC encoding stage on one hour of A-law audio, beside FFmpeg's
// own A-law-to-AAC encoding of the same file, timed in the same run.
//
// Usage: aac_bench [SECONDS [RUNS]]   (defaults: 3600 seconds of audio, 3 runs)
// Needs the ffmpeg program on the PATH. Work files go to a temporary folder
// that is removed at the end.
#include "bench/bench_support.h"
#include "convert/stages/aac_encoder.h"
#include "convert/audio/alaw.h"
#include "bench/scoped_temp_folder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kSampleRate = 8000;

// For every 16-bit sample the A-law code that decodes nearest to it.
std::vector<unsigned char> MakeAlawEncodeTable()
{
    // One entry per 16-bit value, indexed by the sample plus 32768: sample -32768 is entry 0,
    // silence is entry 32768 and 32767 is entry 65535.
    std::vector<unsigned char> table(65536);
    for (int nSample = -32768; nSample < 32768; ++nSample) {
        int nBest = 0;
        for (int nCode = 1; nCode < 256; ++nCode) {
            // Strictly nearer, so when two codes decode equally far from the sample the lower code
            // stays.
            if (std::abs(ALawToLinear(static_cast<unsigned char>(nCode)) - nSample)
                < std::abs(ALawToLinear(static_cast<unsigned char>(nBest)) - nSample))
                nBest = nCode;
        }
        table[static_cast<std::size_t>(nSample + 32768)] = static_cast<unsigned char>(nBest);
    }
    return table;
}

// Speech-like test sound: two voices and some noise under a syllable-rate
// envelope, so the encoder sees changing spectra rather than one steady tone.
bool WriteAlawFile(const fs::path& path, long nSeconds)
{
    const std::vector<unsigned char> table = MakeAlawEncodeTable();
    std::ofstream out(path, std::ios::binary);
    // One second of sound at one byte per sample, reused for every second, so memory does not grow
    // with nSeconds.
    std::vector<unsigned char> block(kSampleRate);
    // A fixed seed makes the same file on every run; the unsigned product below wraps by
    // definition.
    std::uint32_t nNoise = 12345;
    for (long nSecond = 0; nSecond < nSeconds; ++nSecond) {
        for (int i = 0; i < kSampleRate; ++i) {
            const double t = nSecond + static_cast<double>(i) / kSampleRate;
            nNoise = nNoise * 1664525u + 1013904223u;
            // The upper 16 bits, 0 to 65535, become a value from -1 up to just below 1.
            const double dNoise = static_cast<double>(nNoise >> 16) / 32768.0 - 1.0;
            // Swings between 0.10 and 1.00, so the sound gets quiet 3.1 times a second but never
            // stops.
            const double dEnvelope = 0.55 + 0.45 * std::sin(2 * std::numbers::pi * 3.1 * t);
            const double dSound = 6000 * std::sin(2 * std::numbers::pi * (180 + 40 * std::sin(t)) * t)
                + 3000 * std::sin(2 * std::numbers::pi * 1250 * t) + 1500 * dNoise;
            // The parts peak at 6000 + 3000 + 1500 = 10500, inside the range already; the clamp
            // keeps the table index valid if somebody raises an amplitude.
            const int nSample = std::clamp(static_cast<int>(dEnvelope * dSound), -32768, 32767);
            block[static_cast<std::size_t>(i)] = table[static_cast<std::size_t>(nSample + 32768)];
        }
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    }
    return static_cast<bool>(out);
}

// Returns the wall time and hands the work's own success back through bOk; a failed run still
// yields a time, so callers look at bOk before using it.
template <typename Work>
double SecondsOf(Work work, bool& bOk)
{
    const auto start = std::chrono::steady_clock::now();
    bOk = work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Report(const char* szWhat, const std::vector<double>& seconds, long nAudioSeconds, const fs::path& output)
{
    // Needs at least one time: main insists on one run or more and reports only when all of them
    // succeeded. An hour of audio with a best run of 4.5 s prints as 800x real time.
    const double dBest = *std::min_element(seconds.begin(), seconds.end());
    std::printf("%-34s best %7.3f s  = %7.0fx real time   runs:", szWhat, dBest, nAudioSeconds / dBest);
    for (double d : seconds)
        std::printf(" %.3f", d);
    std::printf("   output %.2f MB\n", static_cast<double>(fs::file_size(output)) / 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number becomes 0 here and so ends in the usage message below.
    const long nSeconds = argc > 1 ? std::atol(argv[1]) : 3600;
    const int nRuns = argc > 2 ? std::atoi(argv[2]) : 3;
    if (nSeconds <= 0 || nRuns <= 0) {
        std::fprintf(stderr, "usage: %s [SECONDS [RUNS]]\n", argv[0]);
        return 2;
    }

    // Lives until main returns, so the paths below stay usable through the reports, which still
    // read the output sizes.
    const CScopedTempFolder work("corvex-aac-bench-");
    if (!work.IsCreated()) {
        std::fprintf(stderr, "mkdtemp: %s\n", std::strerror(work.CreationError()));
        return 1;
    }
    const fs::path& folder = work.Path();
    const fs::path alawPath = folder / "audio.alaw";
    const fs::path ourPath = folder / "corvex.aac";
    const fs::path ffmpegPath = folder / "ffmpeg.aac";

    int nExit = 0;
    if (!WriteAlawFile(alawPath, nSeconds)) {
        std::fprintf(stderr, "cannot write %s\n", alawPath.c_str());
        nExit = 1;
    } else {
        std::printf("A-law input: %ld s of audio, %.1f MB\n", nSeconds,
                    static_cast<double>(fs::file_size(alawPath)) / 1e6);
        // Raw A-law has no header, so the format, rate and channel count must be given. -y lets
        // each run replace the file of the one before without a question, and the paths are quoted
        // because std::system passes the line to a shell.
        const std::string strFfmpeg = "ffmpeg -nostdin -v error -y -f alaw -ar 8000 -ac 1 -i "
            + ShellQuote(alawPath.string()) + " -c:a aac " + ShellQuote(ffmpegPath.string());
        std::vector<double> ourSeconds, ffmpegSeconds;
        bool bOk = true;
        // The two encoders alternate, so a change in the machine's load touches both. The first
        // failure ends the loop, and the times gathered until then are not reported.
        for (int nRun = 0; nRun < nRuns && bOk; ++nRun) {
            ourSeconds.push_back(SecondsOf(
                [&] { return EncodeAudioToAac(alawPath.string(), ourPath.string()) == kAacEncodeOk; }, bOk));
            // This time includes starting the shell and the ffmpeg process, while EncodeAudioToAac
            // runs inside this one.
            if (bOk)
                ffmpegSeconds.push_back(SecondsOf([&] { return std::system(strFfmpeg.c_str()) == 0; }, bOk));
        }
        if (!bOk) {
            std::fprintf(stderr, "a run failed\n");
            nExit = 1;
        } else {
            Report("EncodeAudioToAac (FAAC)", ourSeconds, nSeconds, ourPath);
            Report("ffmpeg -c:a aac (same file)", ffmpegSeconds, nSeconds, ffmpegPath);
        }
    }
    return nExit;
}
