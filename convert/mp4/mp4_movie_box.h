#pragma once
#include "convert/mp4/block_list.h"
#include "convert/mp4/mp4_file_writer.h"
#include "convert/mp4/run_list.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// What CMp4FileWriter keeps of the samples it wrote, and the ftyp and moov
// boxes made from it.

// Samples and chunks of a track, in the order written.
struct Mp4TrackTable {
    CBlockList<std::uint32_t> sizes;
    CBlockList<std::uint64_t> chunkOffsets; // in the file
    CBlockList<std::uint32_t> chunkSamples; // samples of each chunk
};

// A recovery point that is no sync sample.
struct Mp4RollPoint {
    std::uint32_t nSample = 0; // number from 1
    std::int16_t nDistance = 0;
};

// The video's times are kept in video ticks, so that the tick may change
// until the end: the track's timescale makes every tick a whole number of
// its units.
struct Mp4VideoTable : Mp4TrackTable {
    CRunList dtsSteps; // from each sample's decode time to the next one's
    CRunList offsets;  // presentation less decode time of each sample
    std::int64_t nFirstDts = 0;
    std::int64_t nLastDts = 0;
    std::int64_t nFirstPts = 0;
    std::int64_t nMaxPts = 0;
    bool bOffsets = false;         // some sample has one
    bool bNegativeOffsets = false; // some picture is shown before it is decoded
    CBlockList<std::uint32_t> syncSamples; // numbers from 1
    CBlockList<Mp4RollPoint> rollPoints;
};

// Adds the sample's times and sync marks (its size apart).
void AddVideoTimes(Mp4VideoTable& table, const Mp4VideoSample& sample);

struct Mp4SoundTable : Mp4TrackTable {
    CRunList durations;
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

// The moov box, in pieces of about 64 KiB given to write (a status: 0 to
// go on), so that its per-sample tables never lie in memory whole; the first
// failed status of write, or 0.
int WriteMoov(const Mp4Movie& movie, const std::function<int(const std::uint8_t*, std::size_t)>& write);
