#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Writes small H.264 streams whose pictures are coded as fields (PAFF), as
// analog-camera devices write 576i/480i, for tests: no encoder at hand makes
// them (x264 codes interlaced video as MBAFF frames only). Main profile,
// CAVLC, every macroblock I_PCM (its samples as they are), one slice a
// picture, picture order = decode order.
//
// Each frame is a picture of the given size: black with a grey bar that
// moves with the frame number and lines that differ between the two fields,
// or all white at every nFlashEvery-th frame (from frame 0), so that a flash
// marks whole seconds as in the flash-and-beep media.

enum class FrameCoding {
    kTopFieldFirst,    // two field pictures, the top field first
    kBottomFieldFirst, // two field pictures, the bottom field first
    kFrame,            // one frame picture
};

struct FieldCodedLayout {
    int nWidth = 64;  // a multiple of 16
    int nHeight = 64; // a multiple of 32
    std::size_t nFrames = 100;
    std::size_t nIdrEvery = 25;   // frames from one IDR picture to the next
    std::size_t nFlashEvery = 25; // 0: no flash
    // How frame k is coded: codings[k % size()] (top field first when empty).
    std::vector<FrameCoding> codings{};
    // An access unit delimiter before every picture and an SEI message
    // before every second field: other NAL units between the two fields.
    bool bDelimitersAndSei = false;
};

std::vector<std::uint8_t> BuildFieldCodedH264(const FieldCodedLayout& layout = {});
