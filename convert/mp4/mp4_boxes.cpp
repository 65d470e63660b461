/*
 * Builds nested MP4 boxes in memory and emits them in pieces. Begin and BeginDescriptor reserve a
 * size field that the matching End fills in, innermost first. Later reserves space for bytes that
 * are not stored: they count in the sizes at once, but are made only when WriteTo reaches their
 * place, through a CBoxPieces that buffers them.
 */
#include "convert/mp4/mp4_boxes.h"

#include <cassert>
#include <utility>

// Highest byte first: 300 in 4 bytes becomes 00 00 01 2C.
void PutBigEndian(std::uint8_t* pOut, std::uint64_t nValue, int nBytes)
{
    for (int i = 0; i < nBytes; ++i)
        pOut[i] = static_cast<std::uint8_t>(nValue >> (8 * (nBytes - 1 - i)));
}

void CBoxWriter::Be(std::uint64_t nValue, int nBytes)
{
    const std::size_t nAt = m_bytes.size();
    m_bytes.resize(nAt + static_cast<std::size_t>(nBytes));
    PutBigEndian(m_bytes.data() + nAt, nValue, nBytes);
}

void CBoxWriter::FourCc(std::string_view strCode)
{
    assert(strCode.size() == 4);
    m_bytes.insert(m_bytes.end(), strCode.begin(), strCode.end());
}

void CBoxWriter::Bytes(const std::uint8_t* pData, std::size_t nBytes)
{
    if (nBytes > 0)
        m_bytes.insert(m_bytes.end(), pData, pData + nBytes);
}

void CBoxWriter::Zeros(std::size_t nBytes) { m_bytes.resize(m_bytes.size() + nBytes, 0); }

void CBoxWriter::Begin(std::string_view strType)
{
    m_open.push_back({m_bytes.size(), m_nLaterBytes, false});
    U32(0);
    FourCc(strType);
}

void CBoxWriter::BeginFull(std::string_view strType, int nVersion, std::uint32_t nFlags)
{
    Begin(strType);
    U8(static_cast<std::uint64_t>(nVersion));
    U24(nFlags);
}

// The tag lies before the recorded start, as a descriptor's size counts neither the tag nor the
// size field.
void CBoxWriter::BeginDescriptor(std::uint8_t nTag)
{
    U8(nTag);
    m_open.push_back({m_bytes.size(), m_nLaterBytes, true});
    U32(0);
}

void CBoxWriter::End()
{
    assert(!m_open.empty());
    const Open open = m_open.back();
    m_open.pop_back();
    // The bytes stored since the start plus those promised by Later since then; a box's size
    // includes its own size field and type.
    const std::size_t nSize = m_bytes.size() - open.nStart + m_nLaterBytes - open.nLaterBytes;
    if (!open.bDescriptor) {
        PutBigEndian(m_bytes.data() + open.nStart, nSize, 4);
        return;
    }
    const std::size_t nPayload = nSize - 4;
    assert(nPayload < (std::size_t{1} << 28));
    // Seven bits a byte, with the top bit set on all but the last: a payload of 300 becomes 80 80
    // 82 2C.
    for (int i = 0; i < 4; ++i)
        m_bytes[open.nStart + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(((nPayload >> (7 * (3 - i))) & 0x7F) | (i < 3 ? 0x80 : 0x00));
}

// The fill must produce exactly nBytes, since the enclosing sizes already count them.
void CBoxWriter::Later(std::size_t nBytes, std::function<void(CBoxPieces&)> fill)
{
    m_later.push_back({m_bytes.size(), nBytes, std::move(fill)});
    m_nLaterBytes += nBytes;
}

int CBoxWriter::WriteTo(const CBoxPieces::Emit& emit) const
{
    std::size_t nAt = 0;
    for (const LaterBytes& later : m_later) {
        if (const int nStatus = later.nAt > nAt ? emit(m_bytes.data() + nAt, later.nAt - nAt) : 0; nStatus != 0)
            return nStatus;
        nAt = later.nAt;
        CBoxPieces pieces(emit);
        later.fill(pieces);
        if (const int nStatus = pieces.Flush(); nStatus != 0)
            return nStatus;
        assert(pieces.Emitted() == later.nBytes);
    }
    return m_bytes.size() > nAt ? emit(m_bytes.data() + nAt, m_bytes.size() - nAt) : 0;
}

void CBoxPieces::Be(std::uint64_t nValue, int nBytes)
{
    constexpr std::size_t kPieceBytes = std::size_t{1} << 16;
    const std::size_t nAt = m_buffer.size();
    m_buffer.resize(nAt + static_cast<std::size_t>(nBytes));
    PutBigEndian(m_buffer.data() + nAt, nValue, nBytes);
    if (m_buffer.size() >= kPieceBytes)
        Flush();
}

// The first error sticks and stops further emitting, so Be can ignore the status and WriteTo still
// gets it from the last Flush.
int CBoxPieces::Flush()
{
    if (m_nStatus == 0 && !m_buffer.empty())
        m_nStatus = m_emit(m_buffer.data(), m_buffer.size());
    m_nEmitted += m_buffer.size();
    m_buffer.clear();
    return m_nStatus;
}
