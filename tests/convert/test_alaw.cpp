/*
 * Checks the single-code ALawToLinear against fixed values, a formula and the ffmpeg program, then
 * the buffer decoder DecodeALaw against those results. The range test of DecodeALaw takes
 * ALawToLinear as its reference, so a fault in the latter should be looked for first. The last
 * test compares with the formula directly and does not depend on ALawToLinear. One test needs
 * ffmpeg to be runnable from the shell.
 */
#include "convert/audio/alaw.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <vector>

using namespace corvex_test;

namespace {

// G.711 A-law expansion in its segment form: s the segment, q the step.
int SegmentFormExpansion(unsigned nCode)
{
    // A-law sends its codes with every other bit inverted; undoing that gives sign, segment and
    // step. 0xAA becomes 0xFF: positive, s = 7, q = 15, so (240 + 264) << 6 = 32256.
    const unsigned x = nCode ^ 0x55;
    const int s = (x >> 4) & 0x07;
    const int q = x & 0x0F;
    // Segment 0 has no leading bit to add and needs its own case, as s - 1 would be a negative
    // shift. The 8 puts each value in the middle of its step of 16.
    const int nMagnitude = (s == 0) ? 16 * q + 8 : (16 * q + 264) << (s - 1);
    return (x & 0x80) ? nMagnitude : -nMagnitude;
}

} // namespace

TEST(ALawToLinear, TellingCodes)
{
    EXPECT_EQ(ALawToLinear(0xD5), 8);
    EXPECT_EQ(ALawToLinear(0xAA), 32256);
    EXPECT_EQ(ALawToLinear(0x2A), -32256);
}

TEST(ALawToLinear, TellingCodesTable)
{
    const struct {
        unsigned char nCode;
        int nSample;
    } cases[] = {
        {0xD5, 8},     {0x55, -8},     {0xD4, 24},     {0x80, 5504},    {0x00, -5504},  {0x81, 5248},
        {0xFF, 848},   {0x7F, -848},   {0x10, -2752},  {0x20, -22016},  {0xAA, 32256},  {0x2A, -32256},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ALawToLinear(c.nCode), c.nSample) << "code " << int(c.nCode);
}

TEST(ALawToLinear, AllCodesMatchTheSegmentForm)
{
    for (unsigned nCode = 0; nCode < 256; ++nCode) {
        const int nSample = ALawToLinear(static_cast<unsigned char>(nCode));
        EXPECT_EQ(nSample, SegmentFormExpansion(nCode)) << "code " << nCode;
        // The smallest magnitude is 8, so even silence does not decode to zero.
        EXPECT_NE(nSample, 0);
        EXPECT_EQ(nSample % 8, 0);
    }
}

// FFmpeg's pcm_alaw decoder, through the ffmpeg program, is an oracle written
// by other hands.
TEST(ALawToLinear, AllCodesMatchFfmpegsDecoder)
{
    TempDir dir;
    Bytes codes(256);
    for (unsigned nCode = 0; nCode < 256; ++nCode)
        codes[nCode] = static_cast<std::uint8_t>(nCode);
    WriteFileBytes(dir / "codes.alaw", codes);
    const CommandResult decoded = RunCommand("ffmpeg -nostdin -loglevel error -f alaw -ar 8000 -ac 1 -i "
                                             + ShellQuote((dir / "codes.alaw").string())
                                             + " -f s16le -c:a pcm_s16le " + ShellQuote((dir / "pcm").string()));
    ASSERT_EQ(decoded.nExitCode, 0) << decoded.strStderr;
    const Bytes pcm = ReadFileBytes(dir / "pcm");
    // The loop below reads up to byte 511, so a short output has to end the test here.
    ASSERT_EQ(pcm.size(), 512u);
    for (unsigned nCode = 0; nCode < 256; ++nCode) {
        // Low byte first; the cast restores the sign: bytes 00 82 give 33280, which becomes
        // -32256.
        const auto nExpected = static_cast<std::int16_t>(pcm[2 * nCode] | (pcm[2 * nCode + 1] << 8));
        EXPECT_EQ(ALawToLinear(static_cast<unsigned char>(nCode)), nExpected) << "code " << nCode;
    }
}

TEST(DecodeALaw, CountZeroWritesNothing)
{
    std::int16_t samples[2] = {0x1234, 0x1234};
    const unsigned char codes[1] = {0xD5};
    EXPECT_EQ(DecodeALaw(samples, codes, 0), 0);
    EXPECT_EQ(samples[0], 0x1234);
    EXPECT_EQ(samples[1], 0x1234);
}

TEST(DecodeALaw, DecodesEachCodeInOrderAndNothingBeyond)
{
    for (int nCount : {1, 2, 160, 256}) {
        SCOPED_TRACE(nCount);
        std::vector<unsigned char> codes(nCount);
        for (int i = 0; i < nCount; ++i)
            codes[i] = static_cast<unsigned char>(i * 37 + 11);
        // Four guard samples follow the output. 0x5A5A is not a multiple of 8, so no decoded code
        // can pass for it.
        std::vector<std::int16_t> samples(nCount + 4, 0x5A5A);
        // The result counts bytes, not samples: 160 codes give 320.
        EXPECT_EQ(DecodeALaw(samples.data(), codes.data(), nCount), 2 * nCount);
        for (int i = 0; i < nCount; ++i)
            EXPECT_EQ(samples[i], ALawToLinear(codes[i])) << "sample " << i;
        for (int i = nCount; i < nCount + 4; ++i)
            EXPECT_EQ(samples[i], 0x5A5A) << "written past the end at " << i;
    }
}

// The codes as they come from a recording, every byte value in one buffer:
// a decoder that reads the bytes as signed, or indexes a table by them,
// gets those of 0x80 and above wrong.
TEST(DecodeALaw, EveryByteValueOfABufferAsTheSegmentForm)
{
    Bytes codes(256);
    for (unsigned nCode = 0; nCode < 256; ++nCode)
        codes[nCode] = static_cast<std::uint8_t>(255 - nCode);
    std::vector<std::int16_t> samples(codes.size());
    ASSERT_EQ(DecodeALaw(samples.data(), codes.data(), static_cast<int>(codes.size())), 512);
    for (std::size_t i = 0; i < codes.size(); ++i)
        EXPECT_EQ(samples[i], SegmentFormExpansion(codes[i])) << "code " << int(codes[i]);
}
