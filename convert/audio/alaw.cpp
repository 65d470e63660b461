#include "convert/audio/alaw.h"

int ALawToLinear(unsigned char code)
{
    const int x = code ^ 0x55;
    int t = (x & 0x1F) * 16 + 8;
    const int m = x & 0x7F;
    if (m >= 0x20)
        t = (t | 0x100) << ((m >> 4) - 1);
    return (x & 0x80) ? t : -t;
}

int DecodeALaw(std::int16_t* out, const unsigned char* in, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<std::int16_t>(ALawToLinear(in[i]));
    return 2 * count;
}
