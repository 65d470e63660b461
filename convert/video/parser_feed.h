#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <optional>
#include <vector>

// What FFmpeg's parser is given of a video stream, and the stream's own bytes
// of the access units that it cuts.
//
// The parser reads the whole of every NAL unit but a slice, of which it reads
// the header only (at most 1000 bytes of it), yet it scans, copies and clears
// every byte: slices go to it cut to their head (kSliceHeadBytes, or
// kSliceTailBytes where it cannot take the slice for the start of a
// picture), and an H.264 PPS that it has in force already goes as an access
// unit delimiter (see EndNal), which saves most of its work. Start codes of
// empty NAL units (00 00 01 00 00) go to it as zero bytes (it would join
// access units around them). The stream's bytes are held here, from the
// start of the access unit it is working on, so that its cuts are made in
// the stream: an offset in what it was given (Given) maps to one in the
// stream.
//
// Every byte of the stream is added in order, in pieces of any size; the
// last few wait for the next piece, which tells whether a start code among
// them begins an empty NAL unit.
class CParserFeed {
public:
    // The bytes of a slice, from its NAL unit header, that the parser is
    // given: more than it reads of one, with room for the zero bytes that
    // are dropped where a slice is cut.
    static constexpr std::size_t kSliceHeadBytes = 1100;
    // Of a slice that the parser cannot take for the first of a picture:
    // all it reads of one (the first macroblock's number), with the same room.
    static constexpr std::size_t kSliceTailBytes = 16;

    // bHevc: H.265 NAL unit types (else H.264).
    explicit CParserFeed(bool bHevc) : m_bHevc(bHevc) {}

    void Add(const unsigned char* pData, std::size_t nBytes);
    // The stream ended: the bytes that waited go too.
    void End();
    // What the parser is to be given, since the last call to TakenGiven;
    // readable 64 zero bytes past its end.
    const unsigned char* Given();
    std::size_t GivenBytes() const;
    void TakenGiven();

    // The stream offset of the byte at offset nGiven of all that the parser
    // was given since it started (its end: the stream's end so far).
    std::int64_t StreamOffset(std::int64_t nGiven) const;
    // The stream's bytes from nOffset on (still held: from Released on),
    // with empty NAL units' start codes as zero bytes, as the parser had them.
    const unsigned char* StreamBytes(std::int64_t nOffset) const
    {
        return m_held.data() + (nOffset - m_nHeldOrigin);
    }
    // The NAL units whose start codes (00 00 01) lie from nFrom to before
    // nTo, as ForEachNal finds them there: visit(pNal, nBytes) for each
    // one that is not empty, without its start code and the zero bytes
    // that end it.
    template <typename Visit>
    void ForEachNal(std::int64_t nFrom, std::int64_t nTo, Visit visit) const;
    // The bytes before nOffset are not needed any more.
    void Release(std::int64_t nOffset);
    // Bytes held since the last release: the access unit that the parser is
    // working on.
    std::int64_t HeldSinceRelease() const { return m_nScanned - m_nReleased; }
    // Bytes added so far.
    std::int64_t Added() const { return m_nHeldOrigin + static_cast<std::int64_t>(m_held.size()); }

    // The parser starts anew: it is given nothing more until the next first
    // parameter set (an H.264 SPS, an H.265 VPS or SPS); all that is held
    // is let go, and with bLetWaitingGo the bytes that wait too.
    void AwaitParameterSet(bool bLetWaitingGo);

private:
    // Where a stretch of what the parser was given begins, in both.
    struct Run {
        std::int64_t nGiven;
        std::int64_t nStream;
    };

    void Scan(std::int64_t nUpTo, bool bEnd);
    void BeginNal(const unsigned char* pStart, const unsigned char* pHeldEnd);
    std::size_t H264BytesToGive(const unsigned char* pNal, std::size_t nAfter);
    std::size_t HevcBytesToGive(const unsigned char* pNal, std::size_t nAfter);
    static std::optional<std::uint32_t> FirstMacroblock(const unsigned char* p, std::size_t nBytes);
    void EndNal(const unsigned char* pEnd);
    void Give(const unsigned char* pFrom, const unsigned char* pTo);
    void Append(const unsigned char* pData, std::size_t nBytes, std::int64_t nStream);
    std::int64_t OffsetOf(const unsigned char* p) const { return m_nHeldOrigin + (p - m_held.data()); }

    bool m_bHevc;
    std::vector<unsigned char> m_held; // the stream from m_nHeldOrigin on
    std::int64_t m_nHeldOrigin = 0;
    std::int64_t m_nScanned = 0;  // stream offset up to which start codes were looked at
    std::int64_t m_nReleased = 0; // stream offset before which nothing is needed
    bool m_bAwaiting = false;
    // What the current NAL unit may still give (from its start code on);
    // kWhole for all of it.
    static constexpr std::size_t kWhole = ~std::size_t{0};
    std::size_t m_nNalLeft = kWhole;
    bool m_bCut = false; // bytes were left out since the last one given
    // As the parser sees it: a slice since the last unit that ends a picture,
    // and the last slice's first macroblock (H.264).
    bool m_bPictureBegun = false;
    std::optional<std::uint32_t> m_lastMacroblock;
    // An H.264 SPS or PPS (its type) is given at its end, from its offset.
    int m_nParameterSet = 0;
    std::int64_t m_nParameterSetFrom = 0;
    std::vector<unsigned char> m_lastSps, m_lastPps; // the last given (from the header to the last byte not zero)
    bool m_bPpsInForce = false;
    std::vector<unsigned char> m_given;
    std::int64_t m_nGiven = 0; // bytes given since the parser started
    std::deque<Run> m_runs;
    std::deque<std::int64_t> m_nalStarts; // stream offsets of the start codes held
};

template <typename Visit>
void CParserFeed::ForEachNal(std::int64_t nFrom, std::int64_t nTo, Visit visit) const
{
    auto it = std::lower_bound(m_nalStarts.begin(), m_nalStarts.end(), nFrom);
    for (; it != m_nalStarts.end() && *it < nTo; ++it) {
        const std::int64_t nEnd = std::next(it) != m_nalStarts.end() ? std::min(*std::next(it), nTo) : nTo;
        const unsigned char* pNal = StreamBytes(*it + 3);
        const unsigned char* pNalEnd = StreamBytes(nEnd);
        while (pNalEnd > pNal && pNalEnd[-1] == 0x00)
            --pNalEnd;
        if (pNalEnd > pNal)
            visit(pNal, static_cast<std::size_t>(pNalEnd - pNal));
    }
}
