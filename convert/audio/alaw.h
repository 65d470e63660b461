#pragma once
#include <cstdint>

// G.711 A-law code (as stored, even bits inverted) to a linear sample on the
// 16-bit scale. Only the low 8 bits of the code count.
int ALawToLinear(unsigned char code);

// Decodes count codes into count native-endian 16-bit samples; returns the
// number of bytes written (2 * count).
int DecodeALaw(std::int16_t* out, const unsigned char* in, int count);
