/*
 * Decodes A-law bytes: Expand computes one sample, and DecodeALaw looks samples up in a table
 * filled by Expand at compile time.
 */
#include "convert/audio/alaw.h"

#include <array>

namespace {

constexpr int Expand(unsigned char code)
{
    const int x = code ^ 0x55;
    int t = (x & 0x1F) * 16 + 8;
    const int m = x & 0x7F;
    // Code 0xAA gives x = 0xFF, t = 504 and m = 0x7F, so the shift is 6 and the sample 32256.
    if (m >= 0x20)
        t = (t | 0x100) << ((m >> 4) - 1);
    return (x & 0x80) ? t : -t;
}

// Every code's sample, for decoding a byte with one look-up.
constexpr std::array<std::int16_t, 256> kLinear = [] {
    std::array<std::int16_t, 256> table{};
    for (unsigned nCode = 0; nCode < 256; ++nCode)
        table[nCode] = static_cast<std::int16_t>(Expand(static_cast<unsigned char>(nCode)));
    return table;
}();

} // namespace

int ALawToLinear(unsigned char code) { return Expand(code); }

int DecodeALaw(std::int16_t* out, const unsigned char* in, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = kLinear[in[i]];
    return 2 * count;
}
