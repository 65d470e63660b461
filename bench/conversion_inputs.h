#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The inputs of the conversion benchmark, made in the current folder.

// A few minutes of what a camera records, made once per run with ffmpeg:
// 704x576 at 25 fps, H.264 from libx264 at about 1.5 Mbit/s with camera-like
// settings (no B-frames, a key frame every 2 s), and sound throughout.
struct CameraClip {
    std::filesystem::path video;     // the elementary H.264 stream
    std::filesystem::path alaw;      // its sound, raw A-law (8000 samples/s, mono)
    std::filesystem::path recording; // both woven by time into a device recording by corvex-mkrec
    std::uint64_t nFrames = 0;
    std::uint64_t nSeconds = 0;
};

// Throws std::runtime_error when a tool fails.
CameraClip MakeCameraClip(const std::filesystem::path& mkrec);

// The clip repeated to about a given size, as a device recording and, for the
// peer, as the already separated and already encoded streams.
struct ConversionInputs {
    std::filesystem::path recording; // the clip's recording again and again, one info header in front
    std::filesystem::path video;     // the clip's video as often
    std::filesystem::path aac;       // the sound as often, encoded by ffmpeg to AAC (ADTS)
    std::uint64_t nCopies = 0;
    std::uint64_t nFrames = 0;
    std::uint64_t nSeconds = 0;
    int nFrameRate = 0;
};

// Names its files after strName. Throws std::runtime_error when a file cannot
// be written or ffmpeg fails.
ConversionInputs MakeConversionInputs(const CameraClip& clip, std::uint64_t nTargetBytes, const std::string& strName);

void RemoveConversionInputs(const ConversionInputs& inputs);

// Reads the file once, block by block, so that every contender starts from
// the same page cache.
void ReadThrough(const std::filesystem::path& file, std::vector<char>& block);
