#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// What of an access unit goes into its MP4 sample: the codec's NAL units
// only. Left out are empty NAL units, the zero bytes between NAL units, and
// anything with the forbidden bit set (a device's info header met in the
// middle of the stream is such a "NAL unit"); decoders stumble over them.
// nHeaderBytes is the NAL unit header's size: 1 for H.264, 2 for H.265.

// The bytes of the sample, each kept NAL unit behind four bytes: a start
// code (Annex-B form) or its length, big-endian (the form of MP4 samples).
// The two forms have the same size.
std::size_t SampleBytes(const unsigned char* pData, std::size_t nBytes, std::size_t nHeaderBytes);
// Writes the sample in Annex-B form to pOut (SampleBytes of room); its size.
std::size_t CopySample(const unsigned char* pData, std::size_t nBytes, std::size_t nHeaderBytes, std::uint8_t* pOut);
// Turns a sample in the Annex-B form written here, of units of the sizes
// given, into MP4 form where it lies: each start code becomes its unit's
// length. False (the bytes partly turned) when they are not of that form.
bool StartCodesToLengths(std::uint8_t* pData, std::size_t nBytes, const std::vector<std::uint32_t>& nalSizes);
// Writes the sample in MP4 form to pOut (SampleBytes of room); its size.
std::size_t CopyLengthPrefixedSample(const unsigned char* pData, std::size_t nBytes, std::size_t nHeaderBytes,
                                     std::uint8_t* pOut);

// The same in two steps, for a caller that looks at the NAL units too and
// finds them itself: the kept ones (IsKeptNal) as spans, written in either
// form.
struct NalSpan {
    const unsigned char* pNal;
    std::size_t nBytes;
};
// Whether a NAL unit (without its start code and the zero bytes after it)
// goes into the sample.
bool IsKeptNal(const unsigned char* pNal, std::size_t nNal, std::size_t nHeaderBytes);
std::size_t WriteAnnexBSample(const std::vector<NalSpan>& spans, std::uint8_t* pOut);
std::size_t WriteLengthPrefixedSample(const std::vector<NalSpan>& spans, std::uint8_t* pOut);
