#include "convert/video/annexb.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

const unsigned char* NaiveStartCode(const unsigned char* p, const unsigned char* pEnd)
{
    for (; pEnd - p >= 3; ++p) {
        if (p[0] == 0 && p[1] == 0 && p[2] == 1)
            return p;
    }
    return pEnd;
}

} // namespace

// Bytes drawn mostly from 0 and 1 make start codes, near misses (00 00 00,
// 00 01, 00 00 02) and codes cut by the end of the range at every place of
// the vector search's blocks.
TEST(FindStartCode, FindsWhatAByteByByteSearchFinds)
{
    std::mt19937 random(19);
    std::uniform_int_distribution<int> byte(0, 5);
    for (int nRound = 0; nRound < 300; ++nRound) {
        std::vector<unsigned char> data(static_cast<std::size_t>(nRound % 150) + 1);
        for (unsigned char& c : data)
            c = static_cast<unsigned char>(byte(random) < 3 ? 0 : byte(random) < 3 ? 1 : 0x80);
        const unsigned char* pEnd = data.data() + data.size();
        for (std::size_t nFrom = 0; nFrom <= data.size(); ++nFrom) {
            const unsigned char* p = data.data() + nFrom;
            ASSERT_EQ(FindStartCode(p, pEnd) - data.data(), NaiveStartCode(p, pEnd) - data.data())
                << "round " << nRound << " from " << nFrom;
        }
    }
}

TEST(FindStartCode, OneStartCodeAtEachPlaceOfALongRange)
{
    for (std::size_t nAt = 0; nAt + 3 <= 100; ++nAt) {
        std::vector<unsigned char> data(100, 0x55);
        data[nAt] = data[nAt + 1] = 0x00;
        data[nAt + 2] = 0x01;
        EXPECT_EQ(FindStartCode(data.data(), data.data() + data.size()) - data.data(), static_cast<std::ptrdiff_t>(nAt));
        // Cut before its last byte: none.
        EXPECT_EQ(FindStartCode(data.data(), data.data() + nAt + 2) - data.data(), static_cast<std::ptrdiff_t>(nAt + 2));
    }
}
