// Speed of SplitRecording on a large device recording, beside a plain
// sequential read of the same file, timed in the same run with a hot cache.
//
// Usage: split_bench [MIB [RUNS [VIDEO]]]   (defaults: 512 MiB, 5 runs)
//
// The recording is built with the recording builder the way the device
// writes it: 25 frames per second of video at about 4 Mbit/s and one audio
// packet of 320 A-law bytes (40 ms) per frame. The video is VIDEO repeated
// when given (an elementary H.264/H.265 stream, e.g. one made with ffmpeg),
// otherwise generated NAL units of entropy-coded-like bytes with emulation
// prevention, so that 0x00 occurs as often as in real streams. Work files go
// to a temporary folder (TMPDIR) that is removed at the end.
//
// Rows: the plain read; a plain copy into a new file (the floor for any split
// that writes its outputs to files); SplitRecording with both outputs in
// files; and SplitRecording with both outputs /dev/null (the scan alone).
// MB/s are 10^6 bytes of recording per second.
#include "bench/bench_support.h"
#include "convert/stages/recording_splitter.h"
#include "bench/scoped_temp_folder.h"
#include "tools/recording_builder.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kFrameBytes = 20000;  // 4 Mbit/s at 25 fps
constexpr std::size_t kAudioPerFrame = 320; // 8000 samples/s at 25 fps
constexpr std::size_t kChunkFrames = 250;   // the recording is built ten seconds at a time

class CXorShift {
public:
    std::uint32_t Next()
    {
        m_nState ^= m_nState << 13;
        m_nState ^= m_nState >> 17;
        m_nState ^= m_nState << 5;
        return m_nState;
    }

private:
    std::uint32_t m_nState = 2463534242u;
};

// One NAL unit per frame: start code, NAL header, payload without 00 00 0x
// (x <= 3) sequences, as emulation prevention leaves it.
Bytes GenerateVideo(CXorShift& random, std::size_t nFrames, std::size_t nFirstFrame)
{
    Bytes video;
    video.reserve(nFrames * (kFrameBytes + 64));
    for (std::size_t nFrame = nFirstFrame; nFrame < nFirstFrame + nFrames; ++nFrame) {
        const bool bKeyFrame = nFrame % 25 == 0;
        video.insert(video.end(), {0x00, 0x00, 0x00, 0x01, static_cast<std::uint8_t>(bKeyFrame ? 0x65 : 0x41)});
        const std::size_t nPayload = (bKeyFrame ? 3 : 1) * kFrameBytes / 2 + random.Next() % kFrameBytes;
        int nZeros = 0;
        for (std::size_t i = 0; i < nPayload; ++i) {
            auto b = static_cast<std::uint8_t>(random.Next() >> 24);
            if (nZeros >= 2 && b <= 3) {
                video.push_back(0x03);
                nZeros = 0;
            }
            video.push_back(b);
            nZeros = (b == 0) ? nZeros + 1 : 0;
        }
        video.push_back(0x80); // rbsp trailing bits
    }
    return video;
}

// The next kChunkFrames worth of video: generated, or the next bytes of the
// given stream, cut at a NAL unit boundary.
class CVideoSource {
public:
    explicit CVideoSource(Bytes given) : m_given(std::move(given)), m_boundaries(FindNalBoundaries(m_given)) {}

    Bytes NextChunk()
    {
        if (m_given.empty()) {
            Bytes chunk = GenerateVideo(m_random, kChunkFrames, m_nFrame);
            m_nFrame += kChunkFrames;
            return chunk;
        }
        Bytes chunk;
        while (chunk.size() < kChunkFrames * kFrameBytes) {
            const std::size_t nStart = m_boundaries[m_nNext];
            m_nNext = (m_nNext + 1) % m_boundaries.size();
            const std::size_t nEnd = m_nNext == 0 ? m_given.size() : m_boundaries[m_nNext];
            chunk.insert(chunk.end(), m_given.begin() + nStart, m_given.begin() + nEnd);
        }
        return chunk;
    }

private:
    Bytes m_given;
    std::vector<std::size_t> m_boundaries;
    std::size_t m_nNext = 0;
    CXorShift m_random;
    std::size_t m_nFrame = 0;
};

struct BuiltFile {
    std::uint64_t nBytes = 0;
    std::uint64_t nExpectedVideo = 0;
    std::uint64_t nExpectedAlaw = 0;
};

// Writes the recording chunk by chunk; every chunk after the first loses the
// info header that the builder puts in front of it.
BuiltFile WriteRecording(const fs::path& path, std::uint64_t nTargetBytes, CVideoSource& source)
{
    BuiltFile built;
    std::ofstream out(path, std::ios::binary);
    CXorShift audioRandom;
    for (bool bFirst = true; built.nBytes < nTargetBytes; bFirst = false) {
        const Bytes video = source.NextChunk();
        Bytes alaw(kChunkFrames * kAudioPerFrame);
        for (auto& code : alaw)
            code = static_cast<std::uint8_t>(0xD5 ^ (audioRandom.Next() & 0x0F)); // quiet sound near silence
        const BuiltRecording chunk = BuildRecordingWithExpectation(video, alaw);
        const std::size_t nSkip = bFirst ? 0 : 16;
        out.write(reinterpret_cast<const char*>(chunk.recording.data() + nSkip),
                  static_cast<std::streamsize>(chunk.recording.size() - nSkip));
        built.nBytes += chunk.recording.size() - nSkip;
        built.nExpectedVideo += chunk.expectedVideo.size() - (bFirst ? 0 : 1);
        built.nExpectedAlaw += chunk.expectedAlaw.size();
    }
    out.close();
    if (!out) {
        std::fprintf(stderr, "split_bench: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    return built;
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reads the file from first to last byte in blocks of the splitter's size.
double TimePlainRead(const fs::path& path)
{
    std::vector<unsigned char> block(kSplitBlockBytes);
    const auto start = std::chrono::steady_clock::now();
    std::FILE* pFile = std::fopen(path.c_str(), "rb");
    std::setvbuf(pFile, nullptr, _IONBF, 0);
    unsigned nCheck = 0;
    while (std::size_t nRead = std::fread(block.data(), 1, block.size(), pFile))
        nCheck += block[nRead - 1];
    std::fclose(pFile);
    const double dSeconds = Seconds(start);
    if (nCheck == 1) // keeps the reads from being optimised away
        std::fputc(' ', stderr);
    return dSeconds;
}

// Reads the file as TimePlainRead does and writes every block to a new file:
// what any split must at least do, since nearly all bytes are video.
double TimePlainCopy(const fs::path& path, const fs::path& copy)
{
    fs::remove(copy);
    std::vector<unsigned char> block(kSplitBlockBytes);
    const auto start = std::chrono::steady_clock::now();
    std::FILE* pFile = std::fopen(path.c_str(), "rb");
    std::FILE* pCopy = std::fopen(copy.c_str(), "wb");
    std::setvbuf(pFile, nullptr, _IONBF, 0);
    std::setvbuf(pCopy, nullptr, _IONBF, 0);
    bool bWritten = true;
    while (std::size_t nRead = std::fread(block.data(), 1, block.size(), pFile))
        bWritten = bWritten && std::fwrite(block.data(), 1, nRead, pCopy) == nRead;
    std::fclose(pFile);
    bWritten = std::fclose(pCopy) == 0 && bWritten;
    const double dSeconds = Seconds(start);
    fs::remove(copy);
    if (!bWritten) {
        std::fprintf(stderr, "split_bench: cannot write %s\n", copy.c_str());
        std::exit(1);
    }
    return dSeconds;
}

double TimeSplit(const fs::path& recording, const fs::path& alaw, const fs::path& video, const BuiltFile& built)
{
    const bool bToFiles = video != "/dev/null";
    if (bToFiles) { // the splitter would empty them too; removing keeps that out of the time
        fs::remove(alaw);
        fs::remove(video);
    }
    int nFrameRate = 0;
    const auto start = std::chrono::steady_clock::now();
    const int nResult = SplitRecording(recording.c_str(), alaw.c_str(), video.c_str(), &nFrameRate);
    const double dSeconds = Seconds(start);
    if (nResult != kSplitOk || nFrameRate != 25
        || (bToFiles && (fs::file_size(video) != built.nExpectedVideo || fs::file_size(alaw) != built.nExpectedAlaw))) {
        std::fprintf(stderr, "split_bench: wrong split (result %d, frame rate %d)\n", nResult, nFrameRate);
        std::exit(1);
    }
    return dSeconds;
}

void PrintRow(const char* szWhat, double dBestSeconds, std::uint64_t nBytes, double dReadSeconds)
{
    std::printf("%-34s %7.3f s %7.0f MB/s  %5.2fx the plain read's time\n", szWhat, dBestSeconds,
                static_cast<double>(nBytes) / dBestSeconds / 1e6, dBestSeconds / dReadSeconds);
}

} // namespace

int main(int argc, char** argv)
{
    const std::uint64_t nMiB = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 512;
    const int nRuns = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    CVideoSource source(argc > 3 ? ReadWholeFile(argv[3]) : Bytes{});

    const CScopedTempFolder work("corvex-split-bench-");
    if (!work.IsCreated()) {
        std::fprintf(stderr, "split_bench: cannot create a temporary folder\n");
        return 1;
    }
    const fs::path& dir = work.Path();
    const fs::path recording = dir / "recording.h264";
    const BuiltFile built = WriteRecording(recording, nMiB << 20, source);
    std::printf("recording: %llu bytes (%s video), %llu A-law bytes; %u hardware threads, one used\n",
                static_cast<unsigned long long>(built.nBytes), argc > 3 ? argv[3] : "generated",
                static_cast<unsigned long long>(built.nExpectedAlaw), std::thread::hardware_concurrency());

    TimePlainRead(recording); // warms the cache
    double dRead = 1e9, dCopy = 1e9, dSplit = 1e9, dSplitNull = 1e9;
    for (int nRun = 0; nRun < nRuns; ++nRun) {
        dRead = std::min(dRead, TimePlainRead(recording));
        dCopy = std::min(dCopy, TimePlainCopy(recording, dir / "copy"));
        dSplit = std::min(dSplit, TimeSplit(recording, dir / "out.alaw", dir / "out.video", built));
        dSplitNull = std::min(dSplitNull, TimeSplit(recording, "/dev/null", "/dev/null", built));
    }
    std::printf("best of %d runs:\n", nRuns);
    PrintRow("plain sequential read", dRead, built.nBytes, dRead);
    PrintRow("plain copy (read + write a file)", dCopy, built.nBytes, dRead);
    PrintRow("SplitRecording, outputs to files", dSplit, built.nBytes, dRead);
    PrintRow("SplitRecording, outputs /dev/null", dSplitNull, built.nBytes, dRead);
    return 0;
}
