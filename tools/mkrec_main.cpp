// corvex-mkrec: builds a device recording from an elementary H.264/H.265
// stream and a raw A-law file, for tests and benchmarks.
#include "tools/recording_builder.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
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
    // istreambuf_iterator hands over raw bytes, where istream_iterator would skip those that look
    // like white space. An empty file gives an empty vector, not an error.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& strPath, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer and records a failure in the stream state, so the one test below
    // covers opening, writing and flushing.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + strPath);
}

// "25" or "30000/1001"; throws std::invalid_argument otherwise.
FrameRate ParseFrameRate(const std::string& strRate)
{
    auto parsePositive = [&](const std::string& strNumber) {
        std::size_t nUsed = 0;
        // An empty part, as in "/1001", becomes 0 and is refused below without reaching stoll,
        // which throws by itself on text that starts with no number.
        const long long nValue = strNumber.empty() ? 0 : std::stoll(strNumber, &nUsed);
        // nUsed must cover the whole text: "25fps" is refused because stoll stops after 2 of its 5
        // characters.
        if (nUsed != strNumber.size() || nValue <= 0)
            throw std::invalid_argument("not a frame rate: " + strRate);
        return nValue;
    };
    // Only the first slash splits. "30/1/1" leaves "1/1" as the denominator, which parsePositive
    // refuses for its unused characters.
    const std::size_t nSlash = strRate.find('/');
    if (nSlash == std::string::npos)
        return {parsePositive(strRate), 1};
    return {parsePositive(strRate.substr(0, nSlash)), parsePositive(strRate.substr(nSlash + 1))};
}

// Validator for CLI11, where an empty string accepts the value and other text is the error
// message. The parsed rate is dropped here; Build parses the text again. Catching std::exception
// also covers the out_of_range that stoll throws for too many digits.
std::string CheckFrameRate(const std::string& strRate)
{
    try {
        ParseFrameRate(strRate);
        return "";
    } catch (const std::exception&) {
        return "a frame rate is a positive integer or a ratio such as 30000/1001";
    }
}

// An explicit --codec wins over the file name. Otherwise the extension decides, whatever its case:
// "CLIP.HEVC" gives H.265, and an unknown or absent extension gives H.264.
VideoCodec CodecOf(const std::string& strCodec, const std::string& strVideo)
{
    if (!strCodec.empty())
        return strCodec == "h265" ? VideoCodec::kH265 : VideoCodec::kH264;
    std::string strExtension = std::filesystem::path(strVideo).extension().string();
    // The lambda takes unsigned char because tolower is undefined for the negative values a plain
    // char may hold.
    std::transform(strExtension.begin(), strExtension.end(), strExtension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool bH265 = strExtension == ".h265" || strExtension == ".hevc" || strExtension == ".265";
    return bH265 ? VideoCodec::kH265 : VideoCodec::kH264;
}

// Holds the parsed command line. CLI11 keeps references to these fields from AddOptions until
// parsing, so the object must stay in place between the two.
struct Options {
    std::string strVideo, strAudio, strOut, strExpectedVideo, strExpectedAudio;
    RecordingLayout layout;
    TimedLayout timed;
    // Wider than the byte it ends up in; the 0 to 255 check on the option keeps the later casts
    // from losing anything.
    unsigned nFrameRateByte = 25;
    std::vector<unsigned> furtherRates;
    std::vector<std::size_t> lapses; // first frame, frames; first frame, frames; ...
    std::string strTimedRate, strCodec;
    // Kept so that Build can tell a given --fps 25 from the default 25.
    CLI::Option* pFrameRateByte = nullptr;
};

// Ties each mode's options to --timed: those marked needs are refused without it, those marked
// excludes are refused with it. --fps and --packet-size serve both modes.
void AddOptions(CLI::App& app, Options& options)
{
    RecordingLayout& layout = options.layout;
    app.add_option("--video", options.strVideo, "elementary H.264 or H.265 stream")->required();
    app.add_option("--audio", options.strAudio, "raw A-law audio (8000 Hz, mono); none when omitted");
    app.add_option("-o,--output", options.strOut, "recording to write")->required();
    options.pFrameRateByte = app.add_option("--fps", options.nFrameRateByte,
                                            "frame-rate byte of the first info header (timed: the rate rounded)")
                                 ->check(CLI::Range(0, 255));
    app.add_option("--packet-size", options.timed.nAudioPacketSize, "audio payload bytes per packet")
        ->check(CLI::Range(1, 4096));
    app.add_option("--expected-video", options.strExpectedVideo, "also write the video that splitting must give");
    app.add_option("--expected-audio", options.strExpectedAudio, "also write the audio that splitting must give");

    // Has to be registered before the options below, which refer to it through pTimed.
    CLI::Option* pTimed = app.add_option("--timed", options.strTimedRate,
                                         "weave the audio by time at this frame rate (25, 30000/1001): the samples "
                                         "of each frame's interval after its access unit")
                              ->check(CheckFrameRate);
    app.add_option("--audio-after-frame", options.timed.nAudioStartFrame,
                   "timed: the first audio packet follows this access unit; the audio before its time is left out")
        ->needs(pTimed);
    app.add_option("--units-per-frame", options.timed.nAccessUnitsPerFrame,
                   "timed: access units a frame (2 for a stream of field pairs)")
        ->needs(pTimed);
    app.add_option("--drop-frame", options.timed.droppedFrames,
                   "timed: leave out this access unit's video, keep its audio (repeatable, or a comma list)")
        ->delimiter(',')
        ->needs(pTimed);
    app.add_option("--sound-lapse", options.lapses,
                   "timed: no sound after these frames, FIRST,FRAMES (their samples left out; repeatable)")
        ->delimiter(',')
        ->needs(pTimed);
    app.add_option("--codec", options.strCodec, "timed: h264 or h265 (default: from the video file's extension)")
        ->check(CLI::IsMember({"h264", "h265"}))
        ->needs(pTimed);

    app.add_option("--junk", layout.nLeadingJunkBytes, "bytes before the first info header")->excludes(pTimed);
    app.add_option("--leading-packets", layout.nLeadingAudioPackets, "audio packets before the first info header")
        ->excludes(pTimed);
    app.add_option("--extra-header", options.furtherRates, "frame-rate byte of a further info header (repeatable)")
        ->check(CLI::Range(0, 255))
        ->excludes(pTimed);
    app.add_option("--audio-span", layout.audioSpan, "share of the video along which the audio is spread")
        ->check(CLI::Range(0.0, 1.0))
        ->excludes(pTimed);
    app.add_option("--trailing-packets", layout.nTrailingAudioPackets, "audio packets after the end of the video")
        ->excludes(pTimed);
}

// Picks the builder by whether --timed was given and fills in that builder's layout. It appends to
// vectors inside options, so a second call on the same object would repeat headers or lapses.
BuiltRecording Build(Options& options, const std::vector<std::uint8_t>& video, const std::vector<std::uint8_t>& alaw)
{
    if (options.strTimedRate.empty()) {
        // --packet-size is bound to the timed layout alone, so the even layout needs this copy.
        options.layout.nAudioPacketSize = options.timed.nAudioPacketSize;
        options.layout.nFrameRateByte = static_cast<std::uint8_t>(options.nFrameRateByte);
        for (unsigned nRate : options.furtherRates)
            options.layout.furtherFrameRateBytes.push_back(static_cast<std::uint8_t>(nRate));
        return BuildRecordingWithExpectation(video, alaw, options.layout);
    }
    TimedLayout& timed = options.timed;
    timed.frameRate = ParseFrameRate(options.strTimedRate);
    timed.codec = CodecOf(options.strCodec, options.strVideo);
    if (options.lapses.size() % 2 != 0)
        throw std::invalid_argument("--sound-lapse takes a first frame and a number of frames");
    // Takes the flat list in pairs: 10,5,40,2 becomes lapses of 5 frames from frame 10 and 2
    // frames from frame 40. The parity test above keeps i + 1 in range.
    for (std::size_t i = 0; i < options.lapses.size(); i += 2)
        timed.soundLapses.push_back({options.lapses[i], options.lapses[i + 1]});
    // The header has room for a whole number only: 30000/1001 is about 29.97 and becomes 30.
    const double rounded
        = std::round(static_cast<double>(timed.frameRate.nNum) / static_cast<double>(timed.frameRate.nDen));
    // A given --fps wins over the rounded rate. The cap at 255 keeps the cast in range, so a rate
    // of 300 is written as 255.
    timed.nFrameRateByte = static_cast<std::uint8_t>(
        options.pFrameRateByte->count() > 0 ? options.nFrameRateByte : std::min(rounded, 255.0));
    return BuildTimedRecording(video, alaw, timed);
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Builds a device recording from an elementary video stream and raw A-law audio", "corvex-mkrec"};
    Options options;
    AddOptions(app, options);
    // Returns from main on a bad command line and also for --help, so the code below sees only
    // options that passed their checks.
    CLI11_PARSE(app, argc, argv);
    try {
        const auto video = ReadWholeFile(options.strVideo);
        const auto alaw = options.strAudio.empty() ? std::vector<std::uint8_t>{} : ReadWholeFile(options.strAudio);
        const BuiltRecording built = Build(options, video, alaw);
        // Writing starts only after Build has succeeded, so a refused layout does not truncate an
        // existing output file.
        WriteWholeFile(options.strOut, built.recording);
        if (!options.strExpectedVideo.empty())
            WriteWholeFile(options.strExpectedVideo, built.expectedVideo);
        if (!options.strExpectedAudio.empty())
            WriteWholeFile(options.strExpectedAudio, built.expectedAlaw);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvex-mkrec: %s\n", e.what());
        return 1;
    }
    return 0;
}
