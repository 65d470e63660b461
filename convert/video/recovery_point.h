#pragma once
#include <cstddef>
#include <cstdint>

// The roll distance of an H.264 access unit (Annex B) that is a recovery
// point without being an IDR picture (an open GOP's I picture): it holds a
// recovery point SEI message and no IDR slice. The distance is the
// message's recovery_frame_cnt, or 1 for 0 (a roll-recovery sample group
// cannot hold 0); 0 for any other access unit.
int RecoveryRollDistance(const std::uint8_t* pData, std::size_t nBytes);
