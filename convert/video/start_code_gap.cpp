/*
 * Finds start codes within a piece and across the border to the piece before, for which it carries
 * the count of trailing zeros.
 */
#include "convert/video/start_code_gap.h"

std::ptrdiff_t CStartCodeGap::NextStartCode(const unsigned char* pData, std::size_t nBytes, std::size_t nFrom) const
{
    if (nFrom == 0 && m_nTrailingZeros >= 2 && nBytes >= 1 && pData[0] == 0x01)
        return -2;
    if (nFrom == 0 && m_nTrailingZeros >= 1 && nBytes >= 2 && pData[0] == 0x00 && pData[1] == 0x01)
        return -1;
    return FindStartCode(pData + nFrom, pData + nBytes) - pData;
}

void CStartCodeGap::NoteTail(const unsigned char* pData, std::size_t nBytes)
{
    std::size_t nZeros = 0;
    while (nZeros < 2 && nZeros < nBytes && pData[nBytes - 1 - nZeros] == 0x00)
        ++nZeros;
    const int nTail = static_cast<int>(nZeros);
    // A piece of zeros only extends the earlier run: one zero before and one now make 2. An empty
    // piece leaves the count as it was.
    m_nTrailingZeros = nZeros == nBytes ? std::min(2, m_nTrailingZeros + nTail) : nTail; // a piece of zeros only
}

std::size_t CStartCodeGap::LastStartCode(const unsigned char* pData, std::size_t nBytes, std::size_t nFrom)
{
    // nAt is the end of the candidate.
    for (std::size_t nAt = nBytes; nAt >= nFrom + 3; --nAt) {
        const unsigned char* p = pData + nAt - 3;
        if (p[2] == 0x01 && p[1] == 0x00 && p[0] == 0x00)
            return nAt - 3;
    }
    return nBytes;
}
