#include "convert/alaw.h"

#include <gtest/gtest.h>

TEST(ALawToLinear, TellingCodes)
{
    EXPECT_EQ(ALawToLinear(0xD5), 8);
    EXPECT_EQ(ALawToLinear(0xAA), 32256);
    EXPECT_EQ(ALawToLinear(0x2A), -32256);
}
