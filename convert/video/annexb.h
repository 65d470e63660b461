#pragma once
#include <cstddef>
#include <cstring>

// NAL units of an Annex-B byte stream (start codes 00 00 01, a leading zero
// byte with them or not).

// The next start code 00 00 01 at or after p, or pEnd.
inline const unsigned char* FindStartCode(const unsigned char* p, const unsigned char* pEnd)
{
    while (pEnd - p >= 3) {
        const auto* pZero = static_cast<const unsigned char*>(std::memchr(p, 0x00, static_cast<std::size_t>(pEnd - p - 2)));
        if (pZero == nullptr)
            return pEnd;
        if (pZero[1] == 0x00 && pZero[2] == 0x01)
            return pZero;
        p = pZero + 1;
    }
    return pEnd;
}

// Calls visit(pNal, nBytes) for each NAL unit (without its start code and
// without the zero bytes that end it) of an Annex-B buffer, until visit
// returns false.
template <typename Visit>
void ForEachNal(const unsigned char* pData, std::size_t nBytes, Visit visit)
{
    const unsigned char* pEnd = pData + nBytes;
    const unsigned char* pStart = FindStartCode(pData, pEnd);
    while (pStart != pEnd) {
        const unsigned char* pNal = pStart + 3;
        const unsigned char* pNext = FindStartCode(pNal, pEnd);
        const unsigned char* pNalEnd = pNext;
        while (pNalEnd > pNal && pNalEnd[-1] == 0x00)
            --pNalEnd;
        if (pNalEnd > pNal && !visit(pNal, static_cast<std::size_t>(pNalEnd - pNal)))
            return;
        pStart = pNext;
    }
}

