#pragma once
#include "convert/video/video_parser.h"

#include <cstdint>
#include <optional>

// H.264 field coding (PAFF): FFmpeg's parser gives each field picture as its
// own access unit, and the two fields of a frame belong in one MP4 sample at
// one frame time. A field is the second of a pair when it comes right after
// the first, has the other parity and the same frame_num, and is no IDR
// picture after a first field that is none. Frame pictures pass as they
// are; a field without its partner goes on alone.
class CFieldPairing : public IAccessUnitSink {
public:
    explicit CFieldPairing(IAccessUnitSink& frames) : m_frames(frames) {}

    // The next access unit in decode order; 0 or the frames' sink's status.
    int OnAccessUnit(AccessUnit& unit) override;
    // A field still waiting for its partner goes on alone.
    int Flush();

    std::int64_t FieldPairs() const { return m_nPairs; }
    std::int64_t PairsTopFirst() const { return m_nPairsTopFirst; }
    std::int64_t LoneFields() const { return m_nLoneFields; }
    std::int64_t FramePictures() const { return m_nFramePictures; }

private:
    static bool CompletesPair(const AccessUnit& first, const AccessUnit& second);
    int SendPair(AccessUnit& second);

    IAccessUnitSink& m_frames;
    std::optional<AccessUnit> m_first;
    std::int64_t m_nPairs = 0;
    std::int64_t m_nPairsTopFirst = 0;
    std::int64_t m_nLoneFields = 0;
    std::int64_t m_nFramePictures = 0;
};
