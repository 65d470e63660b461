/*
 * Makes the benchmarks' media with ffmpeg and the mkrec tool: first one short clip, then inputs of
 * a wanted size by repeating that clip. MakeCameraClip has to run first, since
 * MakeConversionInputs reads the clip's recording, video and A-law files. The files have relative
 * names, so the current folder must stay the same from making them to removing them. A tool that
 * fails ends the work with an exception.
 */
#include "bench/conversion_inputs.h"

#include "bench/child_process.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// With the rates below, a clip has 180 * 25 = 4500 frames and 180 * 8000 = 1440000 bytes of A-law.
constexpr std::uint64_t kClipSeconds = 180;
constexpr std::uint64_t kFrameRate = 25;
constexpr std::uint64_t kAlawBytesPerSecond = 8000;
constexpr std::uint64_t kInfoHeaderBytes = 16;

// Spoken by flite, over and over, under pink noise and a repeating sweep, so
// that the encoder never meets silence.
constexpr const char* kSpeech =
    "Good morning. This is the front gate camera on the north side of the yard. A delivery van arrives at a "
    "quarter past eight and the driver carries three parcels to the door. Two people talk near the entrance about "
    "the weather, the traffic on the ring road and the meeting that starts at nine. A dog barks twice, a car door "
    "closes, and somebody laughs. The gate opens, the gate closes, and the van drives away down the street.\n";

// The error message takes the last argument as the file being made, so callers put their output
// path last.
void Run(const std::vector<std::string>& args)
{
    if (!RunChild(args))
        throw std::runtime_error(args[0] + " failed (making " + args.back() + ")");
}

// A test pattern blended with the game of life, under changing noise: motion
// and detail everywhere, so the picture does not compress away.
void MakeVideo(const fs::path& video)
{
    // Both sources share this size and rate, because blend needs pictures of equal size.
    const std::string strSize = "size=704x576:rate=" + std::to_string(kFrameRate);
    Run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=" + strSize + ",format=yuv420p", "-f",
         "lavfi", "-i",
         "life=" + strSize + ":seed=7:ratio=0.2:mold=16:life_color=#c0e0ff:death_color=#203040,format=yuv420p",
         "-filter_complex", "[0][1]blend=all_mode=average,noise=alls=14:allf=t:all_seed=42", "-t",
         std::to_string(kClipSeconds), "-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-g", "50",
         "-bf", "0", "-b:v", "1500k", "-maxrate", "1500k", "-bufsize", "3000k", "-x264-params", "log-level=error",
         "-f", "h264", video.string()});
}

void MakeSound(const fs::path& alaw)
{
    // flite reads its words from a file, so their punctuation needs no escaping in the filter
    // graph.
    const fs::path text = "speech.txt";
    std::ofstream(text) << kSpeech;
    // The loop holds up to 480000 samples, 60 s at 8000 Hz. The sweep climbs from 300 to 2400 Hz
    // and starts again every 7 s. None of the three sounds ends by itself, so -t sets the length.
    Run({"ffmpeg", "-nostdin", "-v", "error", "-filter_complex",
         "flite=textfile=" + text.string() + ":voice=slt,aresample=8000,aloop=loop=-1:size=480000[speech];"
         "anoisesrc=color=pink:amplitude=0.05:seed=11:sample_rate=8000[noise];"
         "aevalsrc='0.08*sin(2*PI*(300*mod(t,7)+150*mod(t,7)^2))':s=8000[sweep];"
         "[speech][noise][sweep]amix=inputs=3:normalize=0:duration=shortest",
         "-t", std::to_string(kClipSeconds), "-ac", "1", "-c:a", "pcm_alaw", "-f", "alaw", alaw.string()});
    fs::remove(text);
    // The length given for every input is a multiple of the clip's seconds, so the sound must
    // match them to the byte.
    if (fs::file_size(alaw) != kClipSeconds * kAlawBytesPerSecond)
        throw std::runtime_error("ffmpeg made " + alaw.string() + " of an unexpected length");
}

// Appends the file from nOffset on, a block at a time, so that this process
// stays small (see RunChild).
void AppendFile(std::ofstream& out, const fs::path& file, std::uint64_t nOffset)
{
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(nOffset));
    std::vector<char> block(1 << 20);
    // The last, partial block makes read fail but still counts in gcount. A file of 2.5 MiB gives
    // two full blocks, then half a block, then nothing, which ends the loop.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
        out.write(block.data(), in.gcount());
    // A file that did not open, or a read error, also ends the loop, but without reaching the end
    // of the file.
    if (!in.eof())
        throw std::runtime_error("cannot read " + file.string());
}

// Every copy after the first leaves out its first nSkipAfterFirst bytes: a
// recording's info header, which the device writes only at the start.
void WriteCopies(const fs::path& file, const fs::path& source, std::uint64_t nCopies, std::uint64_t nSkipAfterFirst)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (std::uint64_t i = 0; i < nCopies; ++i)
        AppendFile(out, source, i == 0 ? 0 : nSkipAfterFirst);
    // Closing writes out what is still buffered, so the check after it covers the last bytes too.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

// Encoded in one piece rather than clip by clip: concatenated AAC files would
// hold the encoder's lead-in once per copy.
void EncodeAac(const fs::path& aac, const fs::path& alaw, std::uint64_t nCopies)
{
    // -stream_loop counts the repeats after the first pass: 7 copies need 6, and 1 copy needs 0.
    // nCopies must be at least 1, or the subtraction wraps.
    Run({"ffmpeg", "-nostdin", "-v", "error", "-stream_loop", std::to_string(nCopies - 1), "-f", "alaw", "-ar",
         std::to_string(kAlawBytesPerSecond), "-ac", "1", "-i", alaw.string(), "-c:a", "aac", "-aac_coder", "fast",
         "-b:a", "48k", "-f", "adts", aac.string()});
}

} // namespace

CameraClip MakeCameraClip(const fs::path& mkrec)
{
    CameraClip clip{"clip.h264", "clip.alaw", "clip-recording.h264", kClipSeconds * kFrameRate, kClipSeconds};
    MakeVideo(clip.video);
    MakeSound(clip.alaw);
    Run({mkrec.string(), "--timed", std::to_string(kFrameRate), "--video", clip.video.string(), "--audio",
         clip.alaw.string(), "-o", clip.recording.string()});
    return clip;
}

ConversionInputs MakeConversionInputs(const CameraClip& clip, std::uint64_t nTargetBytes, const std::string& strName)
{
    // What each copy adds to the recording; the info header is there once, in front.
    const std::uint64_t nCopyBytes = fs::file_size(clip.recording) - kInfoHeaderBytes;
    ConversionInputs inputs{"recording-" + strName + ".h264", "video-" + strName + ".h264",
                            "audio-" + strName + ".aac"};
    // Rounds to the nearest whole copy: at 40000000 bytes a copy, a target of 268435456 gives 6.7
    // and so 7 copies, 31500 frames and 1260 s. A target below half a copy would round to 0 and is
    // raised to 1.
    inputs.nCopies = std::max<std::uint64_t>(
        1, std::llround(static_cast<double>(nTargetBytes) / static_cast<double>(nCopyBytes)));
    inputs.nFrames = inputs.nCopies * clip.nFrames;
    inputs.nSeconds = inputs.nCopies * clip.nSeconds;
    inputs.nFrameRate = static_cast<int>(kFrameRate);
    WriteCopies(inputs.recording, clip.recording, inputs.nCopies, kInfoHeaderBytes);
    WriteCopies(inputs.video, clip.video, inputs.nCopies, 0);
    EncodeAac(inputs.aac, clip.alaw, inputs.nCopies);
    return inputs;
}

// A file that is already gone is no error to fs::remove; batch_bench deletes the recording itself
// before it calls this.
void RemoveConversionInputs(const ConversionInputs& inputs)
{
    fs::remove(inputs.recording);
    fs::remove(inputs.video);
    fs::remove(inputs.aac);
}

// The caller's block sets the size of each read and its contents are thrown away. It must not be
// empty, since a read of 0 bytes would end the loop at once.
void ReadThrough(const fs::path& file, std::vector<char>& block)
{
    const int nFd = open(file.c_str(), O_RDONLY);
    if (nFd < 0)
        throw std::runtime_error("cannot read " + file.string());
    posix_fadvise(nFd, 0, 0, POSIX_FADV_SEQUENTIAL);
    while (read(nFd, block.data(), block.size()) > 0) {
    }
    close(nFd);
}
