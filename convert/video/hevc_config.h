#pragma once
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
}

// H.265 in MP4 without FFmpeg's own reading of the parameter sets: the MP4
// muxer of FFmpeg 5.1 reads them again to write the decoder configuration
// (hvcC), and on some malformed ones it never finishes. The configuration is
// built here from the parameter sets as they are, and the samples are given
// to the muxer already length-prefixed.

// The HEVCDecoderConfigurationRecord for the parameter sets (Annex B: VPS,
// SPS, PPS, ...) of a stream of pixel format nPixelFormat (an AVPixelFormat,
// or -1 when unknown); empty when they hold no usable SPS.
std::vector<std::uint8_t> BuildHevcDecoderConfig(const std::vector<std::uint8_t>& parameterSets, int nPixelFormat);

// Turns the packet's Annex-B NAL units into 4-byte length-prefixed ones.
// 0 or a negative FFmpeg status.
int ToLengthPrefixed(AVPacket* pPacket);
