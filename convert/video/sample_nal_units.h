#pragma once
#include <cstddef>
#include <cstdint>

// What of an access unit goes into its MP4 sample: the codec's NAL units
// only. Left out are empty NAL units, the zero bytes between NAL units, and
// anything with the forbidden bit set (a device's info header met in the
// middle of the stream is such a "NAL unit"); decoders stumble over them.
// nHeaderBytes is the NAL unit header's size: 1 for H.264, 2 for H.265.

// The bytes of the sample in Annex-B form, each kept NAL unit behind a
// four-byte start code.
std::size_t SampleBytes(const unsigned char* pData, std::size_t nBytes, std::size_t nHeaderBytes);
// Writes them to pOut (SampleBytes of room); their count.
std::size_t CopySample(const unsigned char* pData, std::size_t nBytes, std::size_t nHeaderBytes, std::uint8_t* pOut);
