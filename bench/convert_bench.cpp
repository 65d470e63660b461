// A whole conversion of a large device recording (split, AAC, MP4) beside the
// ffmpeg program doing the muxing and the audio encoding from the already
// split inputs, timed in the same run, with the peak memory of each. Two
// recording sizes show whether the peak memory grows with the recording.
//
// Usage: convert_bench [MIB [SMALL_MIB [RUNS]]]   (defaults: 1024, 256, 3)
//        convert_bench --stage none|split|aac|mux ARGS...   (used by itself)
//
// The recording repeats a 10 s clip that ffmpeg encodes first (1280x720,
// 25 fps, libx264 at about 4 Mbit/s, a key frame every second, noise so that
// the pictures do not compress away), with 320 A-law bytes (40 ms) per frame,
// built with the recording builder the way the device writes it.
//
// Rows: corvex-cli convert (the conversion job end to end) and ffmpeg; the
// stage rows run SplitRecording, EncodeAudioToAac and MuxToMp4 one at a time
// in a fresh run of this program ("convert_bench --stage NAME ARGS...", whose
// size without a stage is the "program baseline" row). Times are the best of
// RUNS, memory the largest maximum resident set size of the process. Needs ffmpeg and ffprobe on the
// PATH and corvex-cli beside this program's build tree. Work files go to a
// temporary folder (TMPDIR) that is removed at the end.
#include "bench/bench_support.h"
#include "convert/aac_encoder.h"
#include "convert/log.h"
#include "convert/mp4_muxer.h"
#include "convert/recording_splitter.h"
#include "convert/scoped_temp_folder.h"
#include "tools/recording_builder.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kFrameRate = 25;
constexpr std::size_t kAudioPerFrame = 320;

[[noreturn]] void Fail(const std::string& strWhat)
{
    std::fprintf(stderr, "convert_bench: %s\n", strWhat.c_str());
    std::exit(1);
}

void Shell(const std::string& strCommandLine)
{
    if (std::system(strCommandLine.c_str()) != 0)
        Fail("failed: " + strCommandLine);
}

std::string ShellOutput(const std::string& strCommandLine)
{
    std::string strOutput;
    std::FILE* pPipe = popen(strCommandLine.c_str(), "r");
    if (pPipe == nullptr)
        Fail("cannot run " + strCommandLine);
    char szBuffer[4096];
    while (std::size_t nRead = std::fread(szBuffer, 1, sizeof szBuffer, pPipe))
        strOutput.append(szBuffer, nRead);
    pclose(pPipe);
    return strOutput;
}

struct Recording {
    fs::path path;
    std::uint64_t nBytes = 0;
    std::uint64_t nFrames = 0;
    std::uint64_t nAlawBytes = 0;
};

// The clip again and again, its A-law audio beside it; every copy after the
// first loses the info header that the builder puts in front of it.
Recording WriteRecording(const fs::path& path, std::uint64_t nTargetBytes, const Bytes& clip, std::size_t nClipFrames)
{
    const Bytes alaw(nClipFrames * kAudioPerFrame, 0xD5);
    const Bytes built = BuildRecording(clip, alaw, RecordingLayout{});
    Recording recording;
    recording.path = path;
    std::ofstream out(path, std::ios::binary);
    for (bool bFirst = true; recording.nBytes < nTargetBytes; bFirst = false) {
        const std::size_t nSkip = bFirst ? 0 : 16;
        out.write(reinterpret_cast<const char*>(built.data() + nSkip), static_cast<std::streamsize>(built.size() - nSkip));
        recording.nBytes += built.size() - nSkip;
        recording.nFrames += nClipFrames;
        recording.nAlawBytes += alaw.size();
    }
    out.close();
    if (!out)
        Fail("cannot write " + path.string());
    return recording;
}

struct Measured {
    double dSeconds = 0;
    long nPeakKiB = 0;
};

// Runs body in a child process; its result is the child's exit status.
Measured InChild(const std::function<int()>& body)
{
    std::fflush(stdout); // or the child writes what this process has buffered once more
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int nStatus = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &nStatus, 0, &usage) != pid)
        Fail("cannot run a child process");
    Measured measured;
    measured.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    measured.nPeakKiB = usage.ru_maxrss;
    if (!WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0)
        Fail("a measured run failed");
    return measured;
}

Measured Program(const std::vector<std::string>& args)
{
    return InChild([&args] {
        std::freopen("/dev/null", "w", stdout); // corvex-cli names its MP4 file there
        std::vector<char*> argv;
        for (const auto& strArg : args)
            argv.push_back(const_cast<char*>(strArg.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        return 127;
    });
}

Measured BestOf(int nRuns, const std::function<void()>& prepare, const std::function<Measured()>& run)
{
    Measured best{1e30, 0};
    for (int i = 0; i < nRuns; ++i) {
        prepare();
        const Measured measured = run();
        best.dSeconds = std::min(best.dSeconds, measured.dSeconds);
        best.nPeakKiB = std::max(best.nPeakKiB, measured.nPeakKiB);
    }
    return best;
}

void EmptyFolder(const fs::path& folder)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
}

long VideoPackets(const fs::path& file)
{
    return std::atol(ShellOutput("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                                 "stream=nb_read_packets -of csv=p=0 "
                                 + ShellQuote(file.string()))
                         .c_str());
}

fs::path OnlyFileIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path());
    if (files.size() != 1)
        Fail("expected one file in " + folder.string());
    return files[0];
}

struct Row {
    std::string strWhat;
    Measured measured;
};

void PrintRows(const Recording& recording, const std::vector<Row>& rows)
{
    std::printf("\nrecording %.0f MiB: %llu frames (%.1f min), %.1f MiB of A-law\n",
                static_cast<double>(recording.nBytes) / (1 << 20), static_cast<unsigned long long>(recording.nFrames),
                static_cast<double>(recording.nFrames) / kFrameRate / 60,
                static_cast<double>(recording.nAlawBytes) / (1 << 20));
    for (const auto& row : rows)
        std::printf("  %-52s %8.3f s  %8.1f MiB peak\n", row.strWhat.c_str(), row.measured.dSeconds,
                    static_cast<double>(row.measured.nPeakKiB) / 1024);
}

fs::path CliPath(const char* szArgv0)
{
    const fs::path beside = fs::path(szArgv0).parent_path() / ".." / "cli" / "corvex-cli";
    if (!fs::exists(beside))
        Fail("corvex-cli not found at " + beside.string());
    return fs::canonical(beside);
}

// One stage on its own, for a fresh process: returns its exit status.
int RunStage(const std::vector<std::string>& args)
{
    SetLogStream(nullptr);
    const std::string& strStage = args.at(0);
    if (strStage == "none")
        return 0;
    if (strStage == "split") {
        int nFrameRate = 0;
        return SplitRecording(args.at(1).c_str(), args.at(2).c_str(), args.at(3).c_str(), &nFrameRate) == kSplitOk
            ? 0
            : 1;
    }
    if (strStage == "aac")
        return EncodeAudioToAac(args.at(1), args.at(2)) == 1 ? 0 : 1;
    if (strStage == "mux") {
        int nFrameRate = kFrameRate;
        return MuxToMp4(args.at(1), args.at(2), args.at(3), &nFrameRate) == 1 ? 0 : 1;
    }
    return 2;
}

struct Tools {
    fs::path self;
    fs::path cli;
};

std::vector<Row> MeasureConversions(const fs::path& folder, const Recording& recording, const Tools& tools, int nRuns)
{
    const fs::path split = folder / "split";
    const fs::path out = folder / "out";
    fs::create_directories(split);
    const fs::path video = split / "video.h264";
    const fs::path alaw = split / "audio.alaw";
    const fs::path aac = split / "audio.aac";
    const std::string strSelf = tools.self.string();
    std::vector<Row> rows;
    const auto noPreparation = [] {};

    rows.push_back({"corvex-cli convert: split + AAC + MP4", BestOf(nRuns, [&] { EmptyFolder(out); }, [&] {
                        return Program({tools.cli.string(), "convert", "-o", out.string(), recording.path.string()});
                    })});
    if (static_cast<std::uint64_t>(VideoPackets(OnlyFileIn(out))) != recording.nFrames)
        Fail("the MP4 file of corvex-cli does not hold every frame");

    rows.push_back({"  program baseline (convert_bench, no stage)", BestOf(nRuns, noPreparation, [&] {
                        return Program({strSelf, "--stage", "none"});
                    })});
    rows.push_back({"  stage SplitRecording", BestOf(nRuns, [&] { fs::remove(video), fs::remove(alaw); }, [&] {
                        return Program({strSelf, "--stage", "split", recording.path.string(), alaw.string(),
                                        video.string()});
                    })});
    rows.push_back({"  stage EncodeAudioToAac", BestOf(nRuns, [&] { fs::remove(aac); }, [&] {
                        return Program({strSelf, "--stage", "aac", alaw.string(), aac.string()});
                    })});
    rows.push_back({"  stage MuxToMp4", BestOf(nRuns, [&] { EmptyFolder(out); }, [&] {
                        return Program({strSelf, "--stage", "mux", video.string(), aac.string(), out.string()});
                    })});
    if (static_cast<std::uint64_t>(VideoPackets(OnlyFileIn(out))) != recording.nFrames)
        Fail("the MP4 file of MuxToMp4 does not hold every frame");
    double dStages = 0;
    long nStagesPeak = 0;
    for (std::size_t i = rows.size() - 3; i < rows.size(); ++i) {
        dStages += rows[i].measured.dSeconds;
        nStagesPeak = std::max(nStagesPeak, rows[i].measured.nPeakKiB);
    }
    rows.push_back({"  the three stages one after another", {dStages, nStagesPeak}});

    const fs::path ffmpegMp4 = out / "ffmpeg.mp4";
    rows.push_back({"ffmpeg -c:v copy -c:a aac from the split files", BestOf(nRuns, [&] { EmptyFolder(out); }, [&] {
                        return Program({"ffmpeg", "-nostdin", "-v", "error", "-f", "h264", "-framerate",
                                        std::to_string(kFrameRate), "-i", video.string(), "-f", "alaw", "-ar",
                                        "8000", "-ac", "1", "-i", alaw.string(), "-c:v", "copy", "-c:a", "aac",
                                        ffmpegMp4.string()});
                    })});
    if (static_cast<std::uint64_t>(VideoPackets(ffmpegMp4)) != recording.nFrames)
        Fail("the MP4 file of ffmpeg does not hold every frame");
    fs::remove_all(out);
    fs::remove_all(split);
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::string(argv[1]) == "--stage")
        return RunStage(std::vector<std::string>(argv + 2, argv + argc));
    const std::uint64_t nMiB = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const std::uint64_t nSmallMiB = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 256;
    const int nRuns = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const Tools tools{fs::canonical("/proc/self/exe"), CliPath(argv[0])};

    const CScopedTempFolder work("convert-bench-");
    if (!work.IsCreated())
        Fail("mkdtemp failed");
    const fs::path& folder = work.Path();

    const fs::path clipPath = folder / "clip.h264";
    Shell("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1280x720:rate=25:duration=10 -vf noise=alls=12:allf=t "
          "-pix_fmt yuv420p -c:v libx264 -preset veryfast -bf 0 -g 25 -b:v 4M -maxrate 4M -bufsize 4M "
          "-x264-params log-level=error -f h264 "
          + ShellQuote(clipPath.string()));
    const Bytes clip = ReadWholeFile(clipPath);
    const std::size_t nClipFrames = 10 * kFrameRate;
    std::printf("clip: %zu bytes for %zu frames; %d run(s) each, best time, largest peak\n", clip.size(), nClipFrames,
                nRuns);

    for (const std::uint64_t nSize : {nSmallMiB, nMiB}) {
        const Recording recording = WriteRecording(folder / ("rec-" + std::to_string(nSize) + ".h264"),
                                                   nSize << 20, clip, nClipFrames);
        PrintRows(recording, MeasureConversions(folder, recording, tools, nRuns));
        std::fflush(stdout);
        fs::remove(recording.path);
    }
    return 0;
}
