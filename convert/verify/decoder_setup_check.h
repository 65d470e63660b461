#pragma once
#include "convert/verify/video_track_boxes.h"

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

// What an MP4 file tells a player about how to decode and show its video,
// against what a conversion writes (expected: the codec parameters the
// engine gives the MP4 writer): the codec, the parameter sets in avcC or
// hvcC byte for byte, the picture's size, no aspect ratio the conversion does
// not write, an identity display matrix, one video track, its display size
// the picture's and no box in its sample entry that a conversion does not
// write (a cropping, colours). Empty when all agree, else the first
// difference.
std::string DecoderSetupDifference(const AVFormatContext& mp4, const AVStream& video, const VideoTrackBoxes& boxes,
                                   const AVCodecParameters& expected);
