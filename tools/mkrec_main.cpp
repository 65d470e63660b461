// corvex-mkrec: builds a device recording from an elementary H.264/H.265
// stream and a raw A-law file, for tests and benchmarks.
#include "tools/recording_builder.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace {

std::vector<std::uint8_t> ReadWholeFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + strPath);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& strPath, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + strPath);
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Builds a device recording from an elementary video stream and raw A-law audio", "corvex-mkrec"};
    std::string strVideo, strAudio, strOut, strExpectedVideo;
    RecordingLayout layout;
    unsigned nFrameRateByte = layout.nFrameRateByte;
    std::vector<unsigned> furtherRates;
    app.add_option("--video", strVideo, "elementary H.264 or H.265 stream")->required();
    app.add_option("--audio", strAudio, "raw A-law audio (8000 Hz, mono); none when omitted");
    app.add_option("-o,--output", strOut, "recording to write")->required();
    app.add_option("--fps", nFrameRateByte, "frame-rate byte of the first info header")->check(CLI::Range(0, 255));
    app.add_option("--packet-size", layout.nAudioPacketSize, "audio payload bytes per packet")->check(CLI::Range(1, 4096));
    app.add_option("--junk", layout.nLeadingJunkBytes, "bytes before the first info header");
    app.add_option("--leading-packets", layout.nLeadingAudioPackets, "audio packets before the first info header");
    app.add_option("--extra-header", furtherRates, "frame-rate byte of a further info header (repeatable)")
        ->check(CLI::Range(0, 255));
    app.add_option("--audio-span", layout.audioSpan, "share of the video along which the audio is spread")
        ->check(CLI::Range(0.0, 1.0));
    app.add_option("--trailing-packets", layout.nTrailingAudioPackets, "audio packets after the end of the video");
    app.add_option("--expected-video", strExpectedVideo, "also write the video that splitting must give");
    CLI11_PARSE(app, argc, argv);

    layout.nFrameRateByte = static_cast<std::uint8_t>(nFrameRateByte);
    for (unsigned nRate : furtherRates)
        layout.furtherFrameRateBytes.push_back(static_cast<std::uint8_t>(nRate));
    try {
        const auto video = ReadWholeFile(strVideo);
        const auto alaw = strAudio.empty() ? std::vector<std::uint8_t>{} : ReadWholeFile(strAudio);
        const BuiltRecording built = BuildRecordingWithExpectation(video, alaw, layout);
        WriteWholeFile(strOut, built.recording);
        if (!strExpectedVideo.empty())
            WriteWholeFile(strExpectedVideo, built.expectedVideo);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvex-mkrec: %s\n", e.what());
        return 1;
    }
    return 0;
}
