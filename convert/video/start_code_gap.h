#pragma once
#include "convert/video/annexb.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

// The most video bytes without a start code (00 00 01) that are held: far
// above any NAL unit of these devices, and small enough that what the parser
// holds of such a stretch keeps memory bounded. A longer stretch is damage
// (a power cut leaves zeros, a bad block leaves anything).
constexpr std::uint64_t kMaxVideoWithoutStartCode = std::uint64_t{8} << 20;
// The most bytes of one access unit that are held: a NAL unit at the limit
// above with room for the others of its picture.
constexpr std::uint64_t kMaxAccessUnitBytes = kMaxVideoWithoutStartCode + (std::uint64_t{1} << 20);

// Cuts a video stream, given in pieces as the recording's other units cut
// it, into the bytes that the parser is to be given: all of them, but for a
// stretch without a start code longer than the limit, which is left out from
// the byte with which it passes the limit up to the next start code.
class CStartCodeGap {
public:
    explicit CStartCodeGap(std::uint64_t nLimit = kMaxVideoWithoutStartCode) : m_nLimit(nLimit) {}

    // Calls keep(pData, nBytes) for the bytes to give the parser and
    // damaged(nStretchOffset) where a stretch passes the limit, with the
    // recording offset of the start code that began it (of the stream's
    // start when none did), in the order of the bytes; false as soon as a
    // call returns false. nOffset is the piece's own offset in the recording.
    // A start code that ends a left-out stretch is given whole, also when its
    // zero bytes lay in the piece before. (A stretch that passes the limit
    // with the zero bytes that end a piece is kept with them: they might have
    // begun a start code.)
    template <typename Keep, typename Damaged>
    bool Cut(std::uint64_t nOffset, const unsigned char* pData, std::size_t nBytes, Keep keep, Damaged damaged);

private:
    // The first byte of the next start code from nFrom on (-1 or -2 at nFrom
    // 0 when its zero bytes ended the pieces before), or nBytes.
    std::ptrdiff_t NextStartCode(const unsigned char* pData, std::size_t nBytes, std::size_t nFrom) const;
    // The first byte of the last start code from nFrom on, or nBytes.
    static std::size_t LastStartCode(const unsigned char* pData, std::size_t nBytes, std::size_t nFrom);
    void NoteTail(const unsigned char* pData, std::size_t nBytes);

    // The zero bytes that a start code split across two pieces began with.
    static constexpr unsigned char kZeros[2 + 64] = {};

    std::uint64_t m_nLimit;
    std::uint64_t m_nSince = 0;       // bytes of the stretch so far (its start code included)
    std::uint64_t m_nStretchOffset = 0;
    int m_nTrailingZeros = 0;         // zero bytes that the stream so far ends with, up to 2
    bool m_bSkipping = false;
};

template <typename Keep, typename Damaged>
bool CStartCodeGap::Cut(std::uint64_t nOffset, const unsigned char* pData, std::size_t nBytes, Keep keep,
                        Damaged damaged)
{
    const auto nEnd = static_cast<std::ptrdiff_t>(nBytes);
    std::size_t nKept = m_bSkipping ? nBytes : 0; // the first byte not yet given to keep
    std::size_t nPos = 0;
    bool bNoneAfter = false; // no start code after nPos
    // The zeros that the piece ends with may begin a start code: they count
    // once the next piece tells.
    std::size_t nTailZeros = 0;
    while (nTailZeros < 2 && nTailZeros < nBytes && pData[nBytes - 1 - nTailZeros] == 0x00)
        ++nTailZeros;
    for (;;) {
        const std::ptrdiff_t nStart = bNoneAfter ? nEnd : NextStartCode(pData, nBytes, nPos);
        const std::size_t nStretchEnd = nStart == nEnd ? std::max(nPos, nBytes - nTailZeros)
                                                       : static_cast<std::size_t>(std::max<std::ptrdiff_t>(nStart, 0));
        if (m_bSkipping) {
            if (nStart == nEnd)
                break;
            m_bSkipping = false;
            if (nStart < 0 && !keep(kZeros, static_cast<std::size_t>(-nStart)))
                return false;
            nKept = nStretchEnd;
        } else if (m_nSince + (nStretchEnd - nPos) - static_cast<std::uint64_t>(std::max<std::ptrdiff_t>(-nStart, 0))
                   > m_nLimit) { // (a start code that began in the piece before ended the stretch there)
            const std::size_t nAt = nPos + static_cast<std::size_t>(m_nLimit - std::min(m_nSince, m_nLimit));
            if (!keep(pData + nKept, nAt - nKept) || !damaged(m_nStretchOffset))
                return false;
            m_bSkipping = true;
            nKept = nBytes;
            nPos = nAt;
            continue;
        }
        if (nStart == nEnd) {
            m_nSince += nBytes - nPos;
            break;
        }
        m_nSince = 3;
        m_nStretchOffset = static_cast<std::uint64_t>(static_cast<std::int64_t>(nOffset) + nStart);
        nPos = static_cast<std::size_t>(nStart + 3);
        if (nBytes <= m_nLimit) {
            // No stretch between two start codes of the piece can pass the
            // limit: only the last start code counts, found from the end.
            if (const std::size_t nLast = LastStartCode(pData, nBytes, nPos); nLast < nBytes) {
                m_nStretchOffset = nOffset + nLast;
                nPos = nLast + 3;
            }
            bNoneAfter = true;
        }
    }
    NoteTail(pData, nBytes);
    return nKept >= nBytes || keep(pData + nKept, nBytes - nKept);
}
