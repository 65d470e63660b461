#pragma once
#include <cstdint>
#include <vector>

// The AVCDecoderConfigurationRecord (the payload of an MP4 file's avcC box)
// for an H.264 stream's parameter sets in Annex-B form: every SPS, PPS and
// SPS extension among them, in their order, each NAL unit behind a 4-byte
// length in the samples; for the profiles beyond Baseline, Main and
// Extended also the chroma format and bit depths read from the first SPS.
// Empty when the parameter sets hold no usable SPS or no PPS.
std::vector<std::uint8_t> BuildAvcDecoderConfig(const std::vector<std::uint8_t>& parameterSets);
