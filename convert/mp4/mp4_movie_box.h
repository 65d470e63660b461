#pragma once
#include "convert/mp4/mp4_file_writer.h"

#include <cstdint>
#include <optional>
#include <vector>

// What CMp4FileWriter keeps of the samples it wrote, and the ftyp and moov
// boxes made from it.

// Samples and chunks of a track, in the order written.
struct Mp4TrackTable {
    std::vector<std::uint32_t> sizes;
    std::vector<std::uint64_t> chunkOffsets; // in the file
    std::vector<std::uint32_t> chunkSamples; // samples of each chunk
};

struct Mp4VideoTable : Mp4TrackTable {
    std::vector<std::int64_t> dts; // in video ticks
    std::vector<std::int64_t> pts;
    std::vector<std::uint32_t> syncSamples; // numbers from 1
    std::vector<std::int16_t> rollDistances; // of each sample, 0 for none; empty while none has one
};

struct Mp4SoundTable : Mp4TrackTable {
    std::vector<std::uint32_t> durations;
};

struct Mp4Movie {
    Mp4VideoTrack video;
    AVRational tick{1, 25};
    std::int64_t nFrameTicks = 1;
    Mp4VideoTable videoTable;
    std::optional<Mp4SoundTrack> sound;
    Mp4SoundTable soundTable;
    std::int64_t nSoundStart = 0;
    std::int64_t nSoundDelay = 0;
    std::int64_t nSoundSamples = 0;
};

// The video track's timescale for ticks of tick seconds.
int VideoTimescale(AVRational tick);

// The ftyp box for a file of that video codec.
std::vector<std::uint8_t> BuildFtyp(StreamCodec codec);
// Where in ftyp the brand stands that a file with composition times before
// decode times gets in its place ("iso4" for "iso2"), and that brand.
constexpr std::size_t kFtypNegativeOffsetsBrand = 20;
constexpr char kNegativeOffsetsBrand[] = "iso4";
// True when some picture is shown before it is decoded.
bool HasNegativeOffsets(const Mp4VideoTable& table);

std::vector<std::uint8_t> BuildMoov(const Mp4Movie& movie);
