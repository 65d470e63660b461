#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvex_test {

// An MP4 file's boxes, for tests that change a file the way an editing tool
// would: a box is found by its path of types ("moov/trak/mdia/minf/stbl/stts",
// the first track that has it), its payload read or replaced, the sizes of
// the boxes around it following. Boxes with 64-bit sizes are not handled;
// a replaced payload must not move the media data (the muxer writes moov
// after mdat).
class CMp4Boxes {
public:
    explicit CMp4Boxes(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

    // The payload of the box at the path (after its 8-byte header); throws
    // std::runtime_error when there is none. nTrack: the track's index
    // among the moov's traks, when the path goes through "trak".
    std::vector<std::uint8_t> Payload(const std::string& strPath, int nTrack = 0) const;
    void Replace(const std::string& strPath, const std::vector<std::uint8_t>& payload, int nTrack = 0);

private:
    // Offsets of the box's header and of every box that holds it.
    std::vector<std::size_t> Find(const std::string& strPath, int nTrack) const;

    std::vector<std::uint8_t> m_bytes;
};

std::uint32_t ReadBe32(const std::vector<std::uint8_t>& bytes, std::size_t n);
void WriteBe32(std::vector<std::uint8_t>& bytes, std::size_t n, std::uint32_t nValue);

} // namespace corvex_test
