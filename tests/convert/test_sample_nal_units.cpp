/*
 * Checks that the sample functions keep just the wanted NAL units of an Annex-B stream, in
 * start-code form and in length-prefixed form. Cases() pairs each stream with the units that must
 * survive, and AnnexB() and LengthPrefixed() build the two expected samples from those units
 * without calling the code under test. A single test then takes each case through sizing, copying,
 * collecting spans and converting in place. Start codes and lengths both take four bytes here, so
 * one byte count serves both forms.
 */
#include "convert/video/sample_nal_units.h"

#include "convert/video/annexb.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace corvex_test;

// A NAL unit of nBytes behind its header byte, free of start codes.
Bytes Nal(std::uint8_t nHeader, std::size_t nBytes)
{
    // nBytes counts the header byte as well, so Nal(0x41, 300) is 300 bytes in all, and it must be
    // at least 1 for the write to nal[0].
    Bytes nal(nBytes, 0xA5);
    nal[0] = nHeader;
    return nal;
}

const Bytes kSc3 = {0, 0, 1};
const Bytes kSc4 = {0, 0, 0, 1};

struct SampleCase {
    std::string strName;
    Bytes stream;
    // 1 for H.264 and 2 for H.265; a unit with fewer bytes than this is not kept.
    std::size_t nHeaderBytes;
    std::vector<Bytes> kept; // the NAL units the sample holds, in order
};

Bytes AnnexB(const std::vector<Bytes>& nals)
{
    Bytes out;
    // The start code has four bytes whatever the stream used, so a sample can outgrow its stream:
    // the one-byte H.264 case goes from 3 + 1 + 3 + 8 = 15 bytes to 4 + 1 + 4 + 8 = 17.
    for (const Bytes& nal : nals)
        out = Join({out, kSc4, nal});
    return out;
}

Bytes LengthPrefixed(const std::vector<Bytes>& nals)
{
    Bytes out;
    for (const Bytes& nal : nals) {
        // The length is big-endian and leaves out its own four bytes: 300 becomes 00 00 01 2C, and
        // 70000 becomes 00 01 11 70.
        const auto n = static_cast<std::uint32_t>(nal.size());
        out = Join({out, Bytes{std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)},
                      nal});
    }
    return out;
}

std::vector<SampleCase> Cases()
{
    const Bytes sps = {0x67, 0x64, 0x00, 0x1E};
    const Bytes pps = {0x68, 0xEF, 0x3C, 0xB0};
    const Bytes slice = {0x65, 0x88, 0x84, 0x00, 0x00, 0x03, 0x00, 0x21}; // with an emulation prevention byte
    // The top bit of 0xFC is the forbidden bit, which is 0 in a valid NAL unit. With a three-byte
    // start code in front these 13 bytes make up a 16-byte info header.
    const Bytes infoHeader = {0xFC, 0x00, 0x19, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const Bytes hevcVps = {0x40, 0x01, 0x0C, 0x01};
    const Bytes longSlice = Nal(0x41, 300);      // a length of two bytes
    const Bytes longerSlice = Nal(0x41, 70000);  // of three
    return {
        {"three- and four-byte start codes", Join({kSc4, sps, kSc3, pps, kSc3, slice}), 1, {sps, pps, slice}},
        {"bytes before the first start code", Join({Bytes{0x12, 0x34, 0x00}, kSc3, slice}), 1, {slice}},
        {"an empty NAL unit in front of the SPS", Join({kSc3, kSc3, sps, kSc3, slice}), 1, {sps, slice}},
        {"runs of empty NAL units", Join({kSc3, kSc3, kSc3, kSc4, sps, kSc3, kSc3, slice}), 1, {sps, slice}},
        {"zero runs between and after NAL units", Join({kSc4, sps, Bytes(40, 0), kSc3, slice, Bytes(9, 0)}), 1,
         {sps, slice}},
        {"an info header (forbidden bit) inside", Join({kSc4, sps, kSc3, infoHeader, kSc3, slice}), 1, {sps, slice}},
        {"a one-byte NAL unit in H.264", Join({kSc3, Bytes{0x09}, kSc3, slice}), 1, {Bytes{0x09}, slice}},
        {"a one-byte NAL unit in H.265 is shorter than its header", Join({kSc3, Bytes{0x46}, kSc3, hevcVps}), 2,
         {hevcVps}},
        {"lengths past one byte", Join({kSc4, longSlice, kSc3, longerSlice}), 2, {longSlice, longerSlice}},
        {"nothing to keep", Join({Bytes{0x00}, kSc3, infoHeader, kSc3, Bytes(5, 0)}), 1, {}},
        {"no start code at all", Bytes{0x65, 0x88, 0x84}, 1, {}},
    };
}

} // namespace

TEST(SampleNalUnits, BothFormsHoldTheKeptUnitsAlone)
{
    for (const SampleCase& c : Cases()) {
        SCOPED_TRACE(c.strName);
        const std::size_t nBytes = SampleBytes(c.stream.data(), c.stream.size(), c.nHeaderBytes);
        const Bytes annexB = AnnexB(c.kept);
        ASSERT_EQ(nBytes, annexB.size());

        Bytes out(nBytes + 1, 0xEE); // one guard byte
        EXPECT_EQ(CopySample(c.stream.data(), c.stream.size(), c.nHeaderBytes, out.data()), nBytes);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(nBytes)), annexB);
        EXPECT_EQ(out.back(), 0xEE);
        // Refilled so that bytes left by the first copy cannot pass for output of the second.
        out.assign(nBytes + 1, 0xEE);
        EXPECT_EQ(CopyLengthPrefixedSample(c.stream.data(), c.stream.size(), c.nHeaderBytes, out.data()), nBytes);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(nBytes)), LengthPrefixed(c.kept));
        EXPECT_EQ(out.back(), 0xEE);

        // Found by the caller (as the video parser finds them), written in
        // both forms, and the Annex-B form turned into the MP4 form where it
        // lies.
        std::vector<NalSpan> spans;
        std::vector<std::uint32_t> sizes;
        ForEachNal(c.stream.data(), c.stream.size(), [&](const unsigned char* pNal, std::size_t nNal) {
            if (IsKeptNal(pNal, nNal, c.nHeaderBytes)) {
                spans.push_back({pNal, nNal});
                sizes.push_back(static_cast<std::uint32_t>(nNal));
            }
            return true;
        });
        // The writers below get a buffer of exactly nBytes without a guard byte, so a surplus span
        // would write past its end.
        ASSERT_EQ(spans.size(), c.kept.size());
        out.assign(nBytes, 0xEE);
        EXPECT_EQ(WriteLengthPrefixedSample(spans, out.data()), nBytes);
        EXPECT_EQ(out, LengthPrefixed(c.kept));
        EXPECT_EQ(WriteAnnexBSample(spans, out.data()), nBytes);
        EXPECT_EQ(out, annexB);
        // Works on the Annex-B sample just written to the buffer. The sizes must be in stream
        // order, as each one tells where the next start code lies.
        EXPECT_TRUE(StartCodesToLengths(out.data(), nBytes, sizes));
        EXPECT_EQ(out, LengthPrefixed(c.kept));
        if (!sizes.empty()) { // sizes that do not add up to the sample
            // The sizes now add up to nBytes + 1, which has to be refused. The buffer is set back
            // to start codes first, because the conversion above left lengths in it.
            sizes.back() += 1;
            out = annexB;
            EXPECT_FALSE(StartCodesToLengths(out.data(), nBytes, sizes));
        }
    }
}
