#pragma once
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

// What an MP4 file tells a player about how to decode and show its video,
// against what a conversion writes (expected: the codec parameters the
// engine gives the MP4 writer): the codec, the parameter sets in avcC or
// hvcC byte for byte, the picture's size, no aspect ratio the conversion does
// not write, an identity display matrix and one video track. Empty when all
// agree, else the first difference.
std::string DecoderSetupDifference(const AVFormatContext& mp4, const AVStream& video, const AVCodecParameters& expected);
