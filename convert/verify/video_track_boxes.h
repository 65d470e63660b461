#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What an MP4 file's first video track says beyond what FFmpeg's demuxer
// gives: the track's display size (tkhd), its media's duration (mdhd, which
// the demuxer replaces with its own reckoning) and the boxes in its sample
// entry (avc1, hvc1: avcC or hvcC, and e.g. clap, pasp, colr,
// which change how the picture is shown). Read with small reads of the box
// headers, from the index that the demuxer has just read.
struct VideoTrackBoxes {
    bool bFound = false;
    std::uint32_t nWidth = 0;  // tkhd, whole pixels
    std::uint32_t nHeight = 0;
    std::int64_t nMediaDuration = -1; // mdhd, in its timescale; -1 when unread
    std::vector<std::string> sampleEntryBoxes; // their types, in order
};

// bFound false when the file holds no readable video track.
VideoTrackBoxes ReadVideoTrackBoxes(int fd, std::uint64_t nFileBytes);

// What the first sound track says of its times: the movie's and its media's
// timescales, its edit list and its samples' durations (stts, run-length).
struct SoundTrackEdit {
    std::int64_t nDuration = 0;  // in the movie's timescale
    std::int64_t nMediaTime = 0; // in the media's; -1: an empty edit
    std::int32_t nRate = 0;      // 16.16
};
struct SoundTrackBoxes {
    bool bFound = false;
    std::uint32_t nMovieTimescale = 0;
    std::uint32_t nMediaTimescale = 0;
    std::vector<SoundTrackEdit> edits;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> durations; // (samples, each one's duration)
};

SoundTrackBoxes ReadSoundTrackBoxes(int fd, std::uint64_t nFileBytes);
