#pragma once
#include <cstdint>
#include <string>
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
