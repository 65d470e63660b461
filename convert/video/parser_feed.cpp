#include "convert/video/parser_feed.h"

#include "convert/video/annexb.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// The last bytes added wait: a start code among them may begin an empty NAL
// unit, which its next two bytes tell.
constexpr std::int64_t kWaitingBytes = 4;
constexpr std::size_t kStartCodeBytes = 3;
constexpr std::size_t kPaddingBytes = 64;
// Bytes no longer needed are dropped from the front once there are this many.
constexpr std::size_t kCompactBytes = std::size_t{256} << 10;

constexpr int kH264Sps = 7, kH264Pps = 8;
constexpr int kHevcVps = 32, kHevcSps = 33;

} // namespace

void CParserFeed::Add(const unsigned char* pData, std::size_t nBytes)
{
    const auto nDead = static_cast<std::size_t>(m_nReleased - m_nHeldOrigin);
    if (nDead >= kCompactBytes || (nDead > 0 && nDead == m_held.size())) {
        m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(nDead));
        m_nHeldOrigin += static_cast<std::int64_t>(nDead);
    }
    m_held.insert(m_held.end(), pData, pData + nBytes);
    if (Added() - kWaitingBytes > m_nScanned)
        Scan(Added() - kWaitingBytes, false);
}

void CParserFeed::End()
{
    if (Added() > m_nScanned)
        Scan(Added(), true);
    EndNal(m_held.data() + m_held.size());
}

// Start codes are looked at from m_nScanned up to nUpTo; those of empty NAL
// units become zero bytes (those whose two bytes after them are there: all
// but at the end), the others begin NAL units.
void CParserFeed::Scan(std::int64_t nUpTo, bool bEnd)
{
    unsigned char* const pHeldEnd = m_held.data() + m_held.size();
    unsigned char* const pEnd = m_held.data() + (nUpTo - m_nHeldOrigin);
    unsigned char* p = m_held.data() + (m_nScanned - m_nHeldOrigin);
    unsigned char* pNal = p; // of the NAL unit being given, what is not yet
    const unsigned char* const pLook = bEnd ? pEnd : pEnd + 2; // a start code must begin before pEnd
    for (;;) {
        auto* pStart = const_cast<unsigned char*>(FindStartCode(p, pLook));
        if (pStart >= pEnd)
            break;
        if (pHeldEnd - pStart >= 5 && pStart[3] == 0x00 && pStart[4] == 0x00) {
            pStart[2] = 0x00;
            p = pStart + kStartCodeBytes;
            continue;
        }
        Give(pNal, pStart);
        EndNal(pStart);
        BeginNal(pStart, pHeldEnd);
        pNal = pStart;
        p = pStart + kStartCodeBytes;
    }
    Give(pNal, pEnd);
    m_nScanned = nUpTo;
}

void CParserFeed::BeginNal(const unsigned char* pStart, const unsigned char* pHeldEnd)
{
    const unsigned char* pNal = pStart + kStartCodeBytes;
    const auto nAfter = static_cast<std::size_t>(std::max<std::ptrdiff_t>(pHeldEnd - pNal, 0));
    if (m_bAwaiting) {
        const int nType = nAfter == 0 ? -1 : m_bHevc ? (pNal[0] >> 1) & 0x3F : pNal[0] & 0x1F;
        const bool bFirst = m_bHevc ? (nType == kHevcVps || nType == kHevcSps) : nType == kH264Sps;
        if (!bFirst)
            return;
        m_bAwaiting = false;
        m_nReleased = OffsetOf(pStart);
    }
    m_nalStarts.push_back(OffsetOf(pStart));
    const std::size_t nGive = m_bHevc ? HevcBytesToGive(pNal, nAfter) : H264BytesToGive(pNal, nAfter);
    m_nNalLeft = nGive == kWhole ? kWhole : kStartCodeBytes + nGive;
    const int nType = nAfter == 0 ? -1 : pNal[0] & 0x1F;
    if (!m_bHevc && (nType == kH264Sps || nType == kH264Pps)) {
        m_nParameterSet = nType;
        m_nParameterSetFrom = OffsetOf(pStart);
    }
}

// An H.264 PPS that the parser has in force already (the same bytes as the
// last one given, no other SPS since) is given as an access unit delimiter:
// it ends an access unit where the PPS would, and the parser's work for a
// PPS (its scaling tables, zeroed first: a sixth of all its work on a
// camera's stream that repeats its parameter sets often) is saved.
void CParserFeed::EndNal(const unsigned char* pEnd)
{
    if (m_nParameterSet == 0)
        return;
    const unsigned char* pFrom = StreamBytes(m_nParameterSetFrom);
    const unsigned char* pLast = pEnd;
    while (pLast > pFrom && pLast[-1] == 0x00)
        --pLast;
    std::vector<unsigned char>& last = m_nParameterSet == kH264Sps ? m_lastSps : m_lastPps;
    const bool bSame = last.size() == static_cast<std::size_t>(pLast - pFrom) && std::equal(pFrom, pLast, last.begin());
    const bool bInForce = m_nParameterSet == kH264Pps && m_bPpsInForce && bSame;
    if (m_nParameterSet == kH264Sps)
        m_bPpsInForce = m_bPpsInForce && bSame;
    else
        m_bPpsInForce = true;
    if (!bSame)
        last.assign(pFrom, pLast);
    m_nParameterSet = 0;
    if (!bInForce) {
        Give(pFrom, pEnd);
        return;
    }
    constexpr unsigned char kAccessUnitDelimiter[] = {0x00, 0x00, 0x01, 0x09, 0xF0};
    Append(kAccessUnitDelimiter, sizeof kAccessUnitDelimiter, m_nParameterSetFrom);
    m_bCut = true; // the PPS's other bytes
}

// FFmpeg's H.264 parser ends an access unit at an SEI, SPS, PPS or access
// unit delimiter after a slice, or at a slice whose first_mb_in_slice is not
// above the last slice's; of the access unit it reads the first slice's
// header. A slice that it cannot take for the start of a picture needs no
// more than its first macroblock's number. (Slices are given whole where
// the bytes for that number are not here yet.)
std::size_t CParserFeed::H264BytesToGive(const unsigned char* pNal, std::size_t nAfter)
{
    constexpr int kSlice = 1, kDataPartitionA = 2, kDataPartitionC = 4, kIdr = 5, kSei = 6, kAud = 9;
    if (nAfter == 0)
        return kWhole;
    const int nType = pNal[0] & 0x1F;
    if (nType >= kSei && nType <= kAud) {
        m_bPictureBegun = false;
        return kWhole;
    }
    if (nType > kDataPartitionA && nType <= kDataPartitionC)
        return kSliceTailBytes; // the other partitions: never read
    if (nType != kSlice && nType != kDataPartitionA && nType != kIdr)
        return kWhole;
    const std::optional<std::uint32_t> first = FirstMacroblock(pNal + 1, nAfter - 1);
    const bool bContinues = m_bPictureBegun && first && m_lastMacroblock && *first > *m_lastMacroblock;
    m_bPictureBegun = true;
    m_lastMacroblock = first;
    return bContinues ? kSliceTailBytes : kSliceHeadBytes;
}

// FFmpeg's H.265 parser ends an access unit at a parameter set, delimiter,
// prefix SEI or the like after a slice, or at a slice segment with its
// first_slice_segment_in_pic_flag; it reads the header of the first one.
std::size_t CParserFeed::HevcBytesToGive(const unsigned char* pNal, std::size_t nAfter)
{
    constexpr int kLastVcl = 31, kVps = 32, kEndOfBitstream = 37, kPrefixSei = 39;
    constexpr std::size_t kHeaderBytes = 2;
    if (nAfter == 0)
        return kWhole;
    const int nType = (pNal[0] >> 1) & 0x3F;
    const bool bEndsPicture = (nType >= kVps && nType <= kEndOfBitstream) || nType == kPrefixSei
        || (nType >= 41 && nType <= 44) || (nType >= 48 && nType <= 55);
    if (bEndsPicture) {
        m_bPictureBegun = false;
        return kWhole;
    }
    if (nType > kLastVcl)
        return kWhole;
    if (nAfter <= kHeaderBytes)
        return kSliceHeadBytes;
    const bool bFirstInPicture = (pNal[kHeaderBytes] & 0x80) != 0;
    const bool bContinues = m_bPictureBegun && !bFirstInPicture;
    m_bPictureBegun = m_bPictureBegun || bFirstInPicture;
    return bContinues ? kSliceTailBytes : kSliceHeadBytes;
}

// first_mb_in_slice, an Exp-Golomb code read as FFmpeg's parser reads it:
// from at most six bytes as they stand; none when they do not hold it.
std::optional<std::uint32_t> CParserFeed::FirstMacroblock(const unsigned char* p, std::size_t nBytes)
{
    constexpr std::size_t kBytes = 6;
    if (nBytes < kBytes)
        return std::nullopt;
    std::uint64_t nBits = 0;
    for (std::size_t i = 0; i < kBytes; ++i)
        nBits = (nBits << 8) | p[i];
    nBits <<= 64 - 8 * kBytes;
    if (nBits == 0)
        return std::nullopt;
    const int nZeros = __builtin_clzll(nBits);
    if (2 * nZeros + 1 > static_cast<int>(8 * kBytes) || nZeros > 31)
        return std::nullopt;
    return static_cast<std::uint32_t>((nBits >> (63 - 2 * nZeros)) - 1);
}

// Gives the bytes of the current NAL unit from pFrom up to pTo that it may
// still give; a slice cut short ends with a byte that is not zero, so that
// the parser cannot take its last bytes for the start of the next unit.
void CParserFeed::Give(const unsigned char* pFrom, const unsigned char* pTo)
{
    if (m_nParameterSet != 0)
        return; // given at its end
    if (m_bAwaiting) {
        m_nReleased = OffsetOf(pTo);
        return;
    }
    auto nBytes = static_cast<std::size_t>(pTo - pFrom);
    bool bCutHere = false;
    if (m_nNalLeft != kWhole) {
        const std::size_t nAllowed = std::min(nBytes, m_nNalLeft);
        m_nNalLeft -= nAllowed;
        if (nAllowed < nBytes) {
            bCutHere = true;
            nBytes = nAllowed;
            while (nBytes > 0 && pFrom[nBytes - 1] == 0x00)
                --nBytes;
        }
    }
    if (nBytes > 0)
        Append(pFrom, nBytes, OffsetOf(pFrom));
    m_bCut = m_bCut || bCutHere;
}

// Bytes for the parser that stand for the stream's from nStream on.
void CParserFeed::Append(const unsigned char* pData, std::size_t nBytes, std::int64_t nStream)
{
    if (m_bCut || m_runs.empty())
        m_runs.push_back({m_nGiven, nStream});
    m_bCut = false;
    const std::size_t nAt = m_given.size() - std::min(m_given.size(), kPaddingBytes);
    m_given.resize(nAt + nBytes + kPaddingBytes, 0);
    std::memcpy(m_given.data() + nAt, pData, nBytes);
    std::memset(m_given.data() + nAt + nBytes, 0, kPaddingBytes);
    m_nGiven += static_cast<std::int64_t>(nBytes);
}

const unsigned char* CParserFeed::Given()
{
    if (m_given.empty())
        m_given.assign(kPaddingBytes, 0);
    return m_given.data();
}

std::size_t CParserFeed::GivenBytes() const { return m_given.size() - std::min(m_given.size(), kPaddingBytes); }

void CParserFeed::TakenGiven() { m_given.clear(); }

std::int64_t CParserFeed::StreamOffset(std::int64_t nGiven) const
{
    const auto after = std::upper_bound(m_runs.begin(), m_runs.end(), nGiven,
                                        [](std::int64_t n, const Run& run) { return n < run.nGiven; });
    if (after == m_runs.begin())
        return m_runs.empty() ? m_nReleased : m_runs.front().nStream; // in the cut end of a run let go
    const Run& run = after[-1];
    const bool bLast = after == m_runs.end();
    const std::int64_t nRunEnd = bLast ? m_nGiven : after->nGiven;
    // Where a run was cut, the parser's cut at the next NAL unit may take
    // up to a zero byte or two before it along: it is at the next unit.
    if ((!bLast || m_bCut) && nGiven > nRunEnd - static_cast<std::int64_t>(kStartCodeBytes))
        return bLast ? m_nScanned : after->nStream;
    return run.nStream + (nGiven - run.nGiven);
}

void CParserFeed::Release(std::int64_t nOffset)
{
    m_nReleased = std::max(m_nReleased, nOffset);
    while (m_runs.size() > 1 && m_runs[1].nStream <= m_nReleased)
        m_runs.pop_front();
    while (!m_nalStarts.empty() && m_nalStarts.front() < m_nReleased)
        m_nalStarts.pop_front();
}

void CParserFeed::AwaitParameterSet(bool bLetWaitingGo)
{
    if (bLetWaitingGo)
        m_nScanned = Added();
    m_bAwaiting = true;
    m_nReleased = m_nScanned;
    m_nNalLeft = kWhole;
    m_bCut = false;
    m_given.clear();
    m_nGiven = 0;
    m_runs.clear();
    m_nalStarts.clear();
    m_bPictureBegun = false;
    m_lastMacroblock.reset();
    m_nParameterSet = 0;
    m_bPpsInForce = false; // the parser starts without any
    m_lastSps.clear();
    m_lastPps.clear();
}
