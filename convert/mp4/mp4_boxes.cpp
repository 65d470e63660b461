#include "convert/mp4/mp4_boxes.h"

#include <cassert>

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
    m_open.push_back({m_bytes.size(), false});
    U32(0);
    FourCc(strType);
}

void CBoxWriter::BeginFull(std::string_view strType, int nVersion, std::uint32_t nFlags)
{
    Begin(strType);
    U8(static_cast<std::uint64_t>(nVersion));
    U24(nFlags);
}

void CBoxWriter::BeginDescriptor(std::uint8_t nTag)
{
    U8(nTag);
    m_open.push_back({m_bytes.size(), true});
    U32(0);
}

void CBoxWriter::End()
{
    assert(!m_open.empty());
    const Open open = m_open.back();
    m_open.pop_back();
    const std::size_t nSize = m_bytes.size() - open.nStart;
    if (!open.bDescriptor) {
        PutBigEndian(m_bytes.data() + open.nStart, nSize, 4);
        return;
    }
    const std::size_t nPayload = nSize - 4;
    assert(nPayload < (std::size_t{1} << 28));
    for (int i = 0; i < 4; ++i)
        m_bytes[open.nStart + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(((nPayload >> (7 * (3 - i))) & 0x7F) | (i < 3 ? 0x80 : 0x00));
}
