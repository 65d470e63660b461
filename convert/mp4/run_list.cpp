/*
 * Run-length encoding of a number sequence. Add grows an open run held in plain fields, and Pack
 * writes it to the byte list once a different value, or a full 32-bit count, closes it. CReader
 * decodes the closed runs in order and then hands out the open one.
 */
#include "convert/mp4/run_list.h"

#include <limits>

void CRunList::Add(std::int64_t nValue)
{
    if (m_nOpenCount > 0 && (nValue != m_nOpenValue || m_nOpenCount == std::numeric_limits<std::uint32_t>::max())) {
        Pack();
        m_nOpenCount = 0;
    }
    if (m_nOpenCount == 0) {
        m_nOpenValue = nValue;
        ++m_nRuns;
    }
    ++m_nOpenCount;
    ++m_nCount;
}

void CRunList::Pack()
{
    PutVarint(m_nOpenCount);
    const std::uint64_t nBits = static_cast<std::uint64_t>(m_nOpenValue);
    // Zigzag keeps small negative values short: -3 becomes 5 and 3 becomes 6, one byte each, where
    // the plain bits of -3 would take ten.
    PutVarint((nBits << 1) ^ (m_nOpenValue < 0 ? ~std::uint64_t{0} : 0));
}

void CRunList::PutVarint(std::uint64_t nValue)
{
    while (nValue >= 0x80) {
        m_bytes.Add(static_cast<std::uint8_t>(nValue | 0x80));
        nValue >>= 7;
    }
    m_bytes.Add(static_cast<std::uint8_t>(nValue));
}

std::uint64_t CRunList::CReader::ReadVarint()
{
    std::uint64_t nValue = 0;
    for (int nShift = 0;; nShift += 7) {
        const std::uint8_t nByte = m_list.m_bytes[m_nAt++];
        nValue |= static_cast<std::uint64_t>(nByte & 0x7F) << nShift;
        if ((nByte & 0x80) == 0)
            return nValue;
    }
}

bool CRunList::CReader::NextRun(std::uint32_t& nCount, std::int64_t& nValue)
{
    if (m_nAt < m_list.m_bytes.Size()) {
        nCount = static_cast<std::uint32_t>(ReadVarint());
        const std::uint64_t nZigzag = ReadVarint();
        nValue = static_cast<std::int64_t>((nZigzag >> 1) ^ (~(nZigzag & 1) + 1));
        return true;
    }
    // The open run is not in the packed bytes, so it comes last, once, from the list's own fields.
    if (m_bOpenRunRead || m_list.m_nOpenCount == 0)
        return false;
    m_bOpenRunRead = true;
    nCount = m_list.m_nOpenCount;
    nValue = m_list.m_nOpenValue;
    return true;
}

bool CRunList::CReader::Next(std::int64_t& nValue)
{
    while (m_nLeft == 0)
        if (!NextRun(m_nLeft, m_nValue))
            return false;
    --m_nLeft;
    nValue = m_nValue;
    return true;
}
