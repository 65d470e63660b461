/*
 * Builds MP4 samples from the NAL units of an access unit, each behind a four-byte prefix. Two
 * routes lead to the same writer: one finds and filters the units itself, the other takes spans
 * that the caller has already chosen. The form of the prefix is passed in as a function, so both
 * forms share one copying path. A sample in start code form can also be turned into length form in
 * place.
 */
#include "convert/video/sample_nal_units.h"

#include "convert/video/annexb.h"

#include <cstring>

namespace {

// Both prefix forms have this size, which is what lets a start code be overwritten by a length
// without moving the payload.
constexpr std::size_t kPrefixBytes = 4;

template <typename Visit>
void ForEachKeptNal(const unsigned char* pData, std::size_t nBytes, std::size_t nHeaderBytes, Visit visit)
{
    ForEachNal(pData, nBytes, [&](const unsigned char* pNal, std::size_t nNal) {
        if (IsKeptNal(pNal, nNal, nHeaderBytes))
            visit(pNal, nNal);
        return true;
    });
}

void WriteStartCode(std::uint8_t* pAt, std::size_t)
{
    constexpr unsigned char kStartCode[kPrefixBytes] = {0, 0, 0, 1};
    std::memcpy(pAt, kStartCode, kPrefixBytes);
}

void WriteLength(std::uint8_t* pAt, std::size_t nNal)
{
    // Most significant byte first: a unit of 300 bytes gets 00 00 01 2C.
    pAt[0] = static_cast<std::uint8_t>(nNal >> 24);
    pAt[1] = static_cast<std::uint8_t>(nNal >> 16);
    pAt[2] = static_cast<std::uint8_t>(nNal >> 8);
    pAt[3] = static_cast<std::uint8_t>(nNal);
}

// Writes one NAL unit behind the four bytes that prefix writes; what follows it.
template <typename Prefix>
std::uint8_t* WriteNal(std::uint8_t* pAt, const unsigned char* pNal, std::size_t nNal, Prefix prefix)
{
    prefix(pAt, nNal);
    std::memcpy(pAt + kPrefixBytes, pNal, nNal);
    return pAt + kPrefixBytes + nNal;
}

template <typename Prefix>
std::size_t CopyKept(const unsigned char* pData, std::size_t nBytes, std::size_t nHeaderBytes, std::uint8_t* pOut,
                     Prefix prefix)
{
    std::uint8_t* pAt = pOut;
    ForEachKeptNal(pData, nBytes, nHeaderBytes,
                   [&](const unsigned char* pNal, std::size_t nNal) { pAt = WriteNal(pAt, pNal, nNal, prefix); });
    return static_cast<std::size_t>(pAt - pOut);
}

// The spans are written as they are, without the IsKeptNal test.
template <typename Prefix>
std::size_t WriteSpans(const std::vector<NalSpan>& spans, std::uint8_t* pOut, Prefix prefix)
{
    std::uint8_t* pAt = pOut;
    for (const NalSpan& span : spans)
        pAt = WriteNal(pAt, span.pNal, span.nBytes, prefix);
    return static_cast<std::size_t>(pAt - pOut);
}

} // namespace

bool IsKeptNal(const unsigned char* pNal, std::size_t nNal, std::size_t nHeaderBytes)
{
    // The size is tested first, so that with a header size of at least 1 the first byte of an
    // empty unit is not read.
    return nNal >= nHeaderBytes && (pNal[0] & 0x80) == 0;
}

std::size_t SampleBytes(const unsigned char* pData, std::size_t nBytes, std::size_t nHeaderBytes)
{
    std::size_t nSample = 0;
    // Uses the same filter as CopyKept, so the size matches what is written for the same input.
    ForEachKeptNal(pData, nBytes, nHeaderBytes, [&](const unsigned char*, std::size_t nNal) { nSample += kPrefixBytes + nNal; });
    return nSample;
}

std::size_t CopySample(const unsigned char* pData, std::size_t nBytes, std::size_t nHeaderBytes, std::uint8_t* pOut)
{
    return CopyKept(pData, nBytes, nHeaderBytes, pOut, WriteStartCode);
}

std::size_t CopyLengthPrefixedSample(const unsigned char* pData, std::size_t nBytes, std::size_t nHeaderBytes,
                                     std::uint8_t* pOut)
{
    return CopyKept(pData, nBytes, nHeaderBytes, pOut, WriteLength);
}

std::size_t WriteAnnexBSample(const std::vector<NalSpan>& spans, std::uint8_t* pOut)
{
    return WriteSpans(spans, pOut, WriteStartCode);
}

std::size_t WriteLengthPrefixedSample(const std::vector<NalSpan>& spans, std::uint8_t* pOut)
{
    return WriteSpans(spans, pOut, WriteLength);
}


bool StartCodesToLengths(std::uint8_t* pData, std::size_t nBytes, const std::vector<std::uint32_t>& nalSizes)
{
    std::uint8_t* p = pData;
    std::uint8_t* const pEnd = pData + nBytes;
    for (const std::uint32_t nLength : nalSizes) {
        // The room is checked before the prefix is read. Sizes 5 and 3 need 9 + 7 = 16 bytes.
        if (static_cast<std::size_t>(pEnd - p) < kPrefixBytes + nLength || p[0] != 0 || p[1] != 0 || p[2] != 0 || p[3] != 1)
            return false;
        WriteLength(p, nLength);
        p += kPrefixBytes + nLength;
    }
    // Bytes left over after the last unit also make the result false.
    return p == pEnd;
}
