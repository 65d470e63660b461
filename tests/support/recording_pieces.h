#pragma once
// The pieces that recordings in the scanner and splitter tests are made of;
// info headers come from tools/recording_builder.h (BuildInfoHeader).
#include "tests/support/test_support.h"
#include "tools/recording_builder.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace corvex_test {

// The 8 header bytes of an audio packet announcing nLength payload bytes.
inline Bytes AudioHeader(std::size_t nLength, std::uint8_t nSequence = 0x00)
{
    return {0x00, 0x00, 0x01, 0xFA, 0x0E, nSequence, static_cast<std::uint8_t>(nLength & 0xFF),
            static_cast<std::uint8_t>((nLength >> 8) & 0xFF)};
}

inline Bytes AudioPacket(const Bytes& payload) { return Join({AudioHeader(payload.size()), payload}); }

// n bytes counting up from nFirst, skipping 0x00.
inline Bytes Counting(std::size_t n, std::uint8_t nFirst = 1)
{
    Bytes bytes(n);
    unsigned nValue = nFirst;
    for (auto& b : bytes) {
        if (nValue % 256 == 0)
            ++nValue;
        b = static_cast<std::uint8_t>(nValue++);
    }
    return bytes;
}

// Units that the boundary sweeps place across block boundaries: both private
// units whole and malformed, markers that start no unit, zero runs and start
// codes.
struct NamedUnit {
    const char* szName;
    Bytes bytes;
};

inline std::vector<NamedUnit> BoundaryUnits()
{
    return {
        {"info header 25", BuildInfoHeader(25, 0x00)},
        {"info header 0", BuildInfoHeader(0, 0xAB)},
        {"info header 31", BuildInfoHeader(31)},
        {"packet 4096", AudioPacket(Counting(4096))},
        {"packet 1", AudioPacket({0x00})},
        {"packet 320 holding markers", AudioPacket(Join({BuildInfoHeader(9), AudioHeader(3), Counting(296)}))},
        {"packet length 0", Join({AudioHeader(0), Counting(20)})},
        {"packet length 4097", Join({AudioHeader(4097), Counting(20)})},
        {"marker, not 0x0E", {0x00, 0x00, 0x01, 0xFA, 0x0F, 0x01, 0x02}},
        {"extra zero before packet", Join({Bytes{0x00}, AudioPacket(Counting(10))})},
        {"zero run", Bytes(40, 0x00)},
        {"start code", {0x00, 0x00, 0x00, 0x01, 0x65, 0x88}},
    };
}

// A recording that starts with an info header of nFirstFrameRate and holds
// the unit at nStart, then a few video bytes.
inline Bytes RecordingWithUnitAt(const Bytes& unit, std::size_t nStart, std::uint8_t nFirstFrameRate)
{
    const Bytes head = BuildInfoHeader(nFirstFrameRate);
    return Join({head, Counting(nStart - head.size()), unit, Counting(33)});
}

} // namespace corvex_test
