#pragma once
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// NAL units of an Annex-B byte stream (start codes 00 00 01, a leading zero
// byte with them or not).

#if defined(__SSE2__)
// Bit i set where a start code begins at p + i (i < 16); reads p[0..17].
inline unsigned StartCodeMask16(const unsigned char* p)
{
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i third = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
    const __m128i zeros = _mm_cmpeq_epi8(_mm_or_si128(first, second), _mm_setzero_si128());
    const __m128i one = _mm_cmpeq_epi8(third, _mm_set1_epi8(1));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(zeros, one)));
}
#endif

// The next start code 00 00 01 at or after p, or pEnd. Compressed video holds
// a zero byte every hundred bytes or so: looking at all three bytes of 32
// places at once beats stopping at each zero.
inline const unsigned char* FindStartCode(const unsigned char* p, const unsigned char* pEnd)
{
#if defined(__SSE2__)
    while (pEnd - p >= 34) {
        const unsigned nMask = StartCodeMask16(p) | (StartCodeMask16(p + 16) << 16);
        if (nMask != 0)
            return p + __builtin_ctz(nMask);
        p += 32;
    }
#endif
    for (; pEnd - p >= 3; ++p) {
        if (p[0] == 0x00 && p[1] == 0x00 && p[2] == 0x01)
            return p;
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

