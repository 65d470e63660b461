/*
 * Builds an H.264 byte stream in memory, frame by frame. BuildFieldCodedH264 picks each frame's
 * coding and the order of the NAL units; Sps, Pps, Sei, Delimiter and Slice each fill a CBitWriter
 * of their own and return the finished payload, which AppendNal wraps and escapes. The parameter
 * sets decide which fields a slice header has and how wide they are, so a change in Sps or Pps
 * needs its match in Slice.
 */
#include "tools/field_coded_stream.h"

#include <stdexcept>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kNalNonIdr = 1, kNalIdr = 5, kNalSei = 6, kNalSps = 7, kNalPps = 8, kNalDelimiter = 9;
// Sps announces these two widths and Slice writes frame_num and the picture order count with them.
constexpr int kLog2MaxFrameNum = 8;
constexpr int kLog2MaxPocLsb = 8;
// Types 5 to 9 promise that all slices of the picture have the same type; 7 is I.
constexpr unsigned kSliceTypeAllI = 7;
constexpr unsigned kMbTypeIPcm = 25;

// Collects bits, the highest first. Between calls m_nCurrent holds the m_nUsed (0 to 7) bits that
// don't fill a byte yet.
class CBitWriter {
public:
    void Bits(unsigned nValue, int nBits)
    {
        for (int i = nBits - 1; i >= 0; --i)
            Bit((nValue >> i) & 1U);
    }
    void Bit(unsigned nBit)
    {
        m_nCurrent = static_cast<std::uint8_t>((m_nCurrent << 1) | nBit);
        if (++m_nUsed == 8) {
            m_bytes.push_back(m_nCurrent);
            m_nCurrent = 0;
            m_nUsed = 0;
        }
    }
    // Exp-Golomb code: nValue + 1 in binary after as many zeros as it has bits below its top one.
    // For 4, nCode is 5 (101) and nBits 2, which gives 00101; 0 gives a single 1.
    void Ue(unsigned nValue)
    {
        const unsigned nCode = nValue + 1;
        int nBits = 0;
        while ((nCode >> nBits) > 1)
            ++nBits;
        Bits(0, nBits);
        Bits(nCode, nBits + 1);
    }
    // Signed values alternate: 0, 1, -1, 2 become 0, 1, 2, 3.
    void Se(int nValue) { Ue(nValue > 0 ? 2U * static_cast<unsigned>(nValue) - 1 : 2U * static_cast<unsigned>(-nValue)); }
    void AlignWithZeros()
    {
        while (m_nUsed != 0)
            Bit(0);
    }
    void Byte(std::uint8_t nByte) { Bits(nByte, 8); }
    // rbsp_trailing_bits
    Bytes Finish()
    {
        Bit(1);
        AlignWithZeros();
        return std::move(m_bytes);
    }

private:
    Bytes m_bytes;
    std::uint8_t m_nCurrent = 0;
    int m_nUsed = 0;
};

void AppendNal(Bytes& out, int nRefIdc, int nType, const Bytes& rbsp)
{
    // Start code, then the header byte: nRefIdc 3 and type 5 give 0x65.
    out.insert(out.end(), {0x00, 0x00, 0x00, 0x01, static_cast<std::uint8_t>((nRefIdc << 5) | nType)});
    int nZeros = 0;
    for (std::uint8_t nByte : rbsp) {
        // A payload must not look like a start code, so a 3 goes in after two zeros when the next
        // byte is 0 to 3: 00 00 01 becomes 00 00 03 01. The count starts again after it, so four
        // zeros become 00 00 03 00 00.
        if (nZeros >= 2 && nByte <= 3) {
            out.push_back(0x03);
            nZeros = 0;
        }
        out.push_back(nByte);
        nZeros = nByte == 0 ? nZeros + 1 : 0;
    }
}

Bytes Sps(const FieldCodedLayout& layout)
{
    CBitWriter bits;
    bits.Byte(77); // Main
    bits.Byte(0);
    bits.Byte(30);
    bits.Ue(0); // seq_parameter_set_id
    bits.Ue(kLog2MaxFrameNum - 4);
    bits.Ue(0); // pic_order_cnt_type
    bits.Ue(kLog2MaxPocLsb - 4);
    bits.Ue(1); // max_num_ref_frames
    bits.Bit(0); // gaps_in_frame_num_value_allowed_flag
    // Sizes are coded less one: width 64 gives 3, and height 64 gives 1 on the next line, two
    // units of 32 frame lines.
    bits.Ue(static_cast<unsigned>(layout.nWidth / 16 - 1));
    bits.Ue(static_cast<unsigned>(layout.nHeight / 32 - 1)); // map units are field macroblock rows
    // 0 allows field pictures. It also brings in the mb_adaptive_frame_field_flag that follows,
    // and requires direct_8x8_inference_flag to be 1.
    bits.Bit(0); // frame_mbs_only_flag
    bits.Bit(0); // mb_adaptive_frame_field_flag
    bits.Bit(1); // direct_8x8_inference_flag
    bits.Bit(0); // frame_cropping_flag
    bits.Bit(0); // vui_parameters_present_flag
    return bits.Finish();
}

Bytes Pps()
{
    CBitWriter bits;
    bits.Ue(0);  // pic_parameter_set_id
    bits.Ue(0);  // seq_parameter_set_id
    bits.Bit(0); // entropy_coding_mode_flag: CAVLC
    // With 0 here, Slice writes no separate order count for the bottom field of a frame picture.
    bits.Bit(0); // bottom_field_pic_order_in_frame_present_flag
    bits.Ue(0);  // num_slice_groups_minus1
    bits.Ue(0);
    bits.Ue(0);
    bits.Bit(0);     // weighted_pred_flag
    bits.Bits(0, 2); // weighted_bipred_idc
    bits.Se(0);
    bits.Se(0);
    bits.Se(0);
    // Because of this 1 Slice writes disable_deblocking_filter_idc; the two must change together.
    bits.Bit(1); // deblocking_filter_control_present_flag
    bits.Bit(0); // constrained_intra_pred_flag
    bits.Bit(0); // redundant_pic_cnt_present_flag
    return bits.Finish();
}

Bytes Sei(std::size_t nFrame)
{
    CBitWriter bits;
    bits.Byte(5);  // user_data_unregistered
    bits.Byte(20); // 16 bytes of UUID and 4 of data
    for (int i = 0; i < 16; ++i)
        bits.Byte(static_cast<std::uint8_t>(0xA0 + i));
    // The frame number, high byte first: frame 300 gives 00 00 01 2C.
    for (int i = 3; i >= 0; --i)
        bits.Byte(static_cast<std::uint8_t>(nFrame >> (8 * i)));
    return bits.Finish();
}

Bytes Delimiter()
{
    CBitWriter bits;
    bits.Bits(0, 3); // primary_pic_type: I
    return bits.Finish();
}

// The frame's luma at (x, y) and its chroma.
std::uint8_t Luma(const FieldCodedLayout& layout, std::size_t nFrame, int x, int y)
{
    if (layout.nFlashEvery > 0 && nFrame % layout.nFlashEvery == 0)
        return 235;
    // The bar moves 4 samples a frame and starts over at the width: at width 64, frame 20 has it
    // at x 16 to 23.
    const int nBar = static_cast<int>((nFrame * 4) % static_cast<std::size_t>(layout.nWidth));
    if (x >= nBar && x < nBar + 8)
        return 120;
    return static_cast<std::uint8_t>((y % 2 == 0 ? 16 : 40) + (y / 2) % 8);
}

std::uint8_t Chroma(std::size_t nFrame, int x, int y, int nPlane)
{
    return static_cast<std::uint8_t>(128 + nPlane * 4 + ((x + y + static_cast<int>(nFrame)) % 5));
}

// What Slice needs to know of one picture. For a field pair the same object serves twice, with the
// flags changed in between.
struct Picture {
    std::size_t nFrame = 0;
    std::size_t nFrameInGop = 0;
    bool bIdr = false;
    bool bField = false;
    bool bBottom = false;
    bool bSecondField = false;
};

// One slice of I_PCM macroblocks: a field takes every other line of the frame.
Bytes Slice(const FieldCodedLayout& layout, const Picture& picture)
{
    CBitWriter bits;
    bits.Ue(0); // first_mb_in_slice
    bits.Ue(kSliceTypeAllI);
    bits.Ue(0); // pic_parameter_set_id
    bits.Bits(static_cast<unsigned>(picture.nFrameInGop % (1U << kLog2MaxFrameNum)), kLog2MaxFrameNum);
    bits.Bit(picture.bField ? 1 : 0);
    if (picture.bField)
        bits.Bit(picture.bBottom ? 1 : 0);
    // Two IDR pictures in a row must have different ids, so they alternate: with an IDR every 25
    // frames, frame 0 has 0, frame 25 has 1 and frame 50 has 0.
    if (picture.bIdr)
        bits.Ue(static_cast<unsigned>((picture.nFrame / layout.nIdrEvery) % 2)); // idr_pic_id
    // Frame 3 of a group gets 6, and its second field 7, whichever parity comes first. Only the
    // low 8 bits are written, so frame 128 starts at 0 again.
    const std::size_t nPoc = 2 * picture.nFrameInGop + (picture.bSecondField ? 1 : 0);
    bits.Bits(static_cast<unsigned>(nPoc % (1U << kLog2MaxPocLsb)), kLog2MaxPocLsb);
    // This marking part is in the header only because the slices go out with a nonzero nRefIdc.
    if (picture.bIdr) {
        bits.Bit(0); // no_output_of_prior_pics_flag
        bits.Bit(0); // long_term_reference_flag
    } else {
        bits.Bit(0); // adaptive_ref_pic_marking_mode_flag
    }
    bits.Se(0); // slice_qp_delta
    bits.Ue(1); // disable_deblocking_filter_idc

    const int nRowsMb = picture.bField ? layout.nHeight / 32 : layout.nHeight / 16;
    // Turns a row of the picture into a row of the frame: row 5 of a bottom field is frame row 11.
    // Chroma rows use it as well.
    auto frameRow = [&](int nRow) { return picture.bField ? 2 * nRow + (picture.bBottom ? 1 : 0) : nRow; };
    for (int nMbY = 0; nMbY < nRowsMb; ++nMbY) {
        for (int nMbX = 0; nMbX < layout.nWidth / 16; ++nMbX) {
            bits.Ue(kMbTypeIPcm);
            // I_PCM samples start on a byte boundary; 256 luma bytes and 64 for each chroma plane
            // follow.
            bits.AlignWithZeros();
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    bits.Byte(Luma(layout, picture.nFrame, nMbX * 16 + x, frameRow(nMbY * 16 + y)));
            for (int nPlane = 0; nPlane < 2; ++nPlane)
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x)
                        bits.Byte(Chroma(picture.nFrame, nMbX * 8 + x, frameRow(nMbY * 8 + y), nPlane));
        }
    }
    return bits.Finish();
}

} // namespace

std::vector<std::uint8_t> BuildFieldCodedH264(const FieldCodedLayout& layout)
{
    // Also keeps the divisions by nIdrEvery, here and in Slice, from dividing by zero. No frames
    // at all is allowed and gives an empty stream.
    if (layout.nWidth <= 0 || layout.nWidth % 16 != 0 || layout.nHeight <= 0 || layout.nHeight % 32 != 0
        || layout.nIdrEvery == 0)
        throw std::invalid_argument("field-coded stream: width a multiple of 16, height of 32, IDR every frame or more");
    Bytes out;
    for (std::size_t nFrame = 0; nFrame < layout.nFrames; ++nFrame) {
        const FrameCoding coding = layout.codings.empty() ? FrameCoding::kTopFieldFirst
                                                          : layout.codings[nFrame % layout.codings.size()];
        Picture picture{.nFrame = nFrame, .nFrameInGop = nFrame % layout.nIdrEvery};
        picture.bIdr = picture.nFrameInGop == 0;
        // Repeated at every IDR picture, so that decoding can start at any of them.
        if (picture.bIdr) {
            AppendNal(out, 3, kNalSps, Sps(layout));
            AppendNal(out, 3, kNalPps, Pps());
        }
        if (layout.bDelimitersAndSei && !picture.bIdr)
            AppendNal(out, 0, kNalDelimiter, Delimiter());
        if (coding == FrameCoding::kFrame) {
            AppendNal(out, 3, picture.bIdr ? kNalIdr : kNalNonIdr, Slice(layout, picture));
            continue;
        }
        picture.bField = true;
        picture.bBottom = coding == FrameCoding::kBottomFieldFirst;
        AppendNal(out, 3, picture.bIdr ? kNalIdr : kNalNonIdr, Slice(layout, picture));
        if (layout.bDelimitersAndSei) {
            AppendNal(out, 0, kNalDelimiter, Delimiter());
            AppendNal(out, 0, kNalSei, Sei(nFrame));
        }
        // The second field of an IDR frame is an I field that is no IDR picture.
        picture.bIdr = false;
        // Both fields keep the same nFrameInGop and so the same frame_num; with opposite parity,
        // that makes them one frame to a decoder.
        picture.bBottom = !picture.bBottom;
        picture.bSecondField = true;
        AppendNal(out, 3, kNalNonIdr, Slice(layout, picture));
    }
    return out;
}
