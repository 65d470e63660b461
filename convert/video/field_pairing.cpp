#include "convert/video/field_pairing.h"

#include <algorithm>
#include <cstring>

// The parser compares a field with the field picture before it; the first
// field waiting here is always the access unit just before.
bool CFieldPairing::CompletesPair(const AccessUnit& first, const AccessUnit& second)
{
    return second.structure != PictureStructure::kFrame && second.structure != first.structure
           && second.bMatchesLastField && !(second.bResetsOrder && !first.bResetsOrder);
}

int CFieldPairing::OnAccessUnit(AccessUnit& unit)
{
    if (m_first.has_value() && CompletesPair(*m_first, unit))
        return SendPair(unit);
    if (int nStatus = Flush(); nStatus < 0)
        return nStatus;
    if (unit.structure != PictureStructure::kFrame) {
        m_first = std::move(unit);
        return 0;
    }
    ++m_nFramePictures;
    unit.nFields = 0;
    return m_frames.OnAccessUnit(unit);
}

// One sample: the first field's bytes, then the second's; the frame is shown
// at the earlier of the two fields' picture order counts.
int CFieldPairing::SendPair(AccessUnit& second)
{
    AccessUnit frame = std::move(*m_first);
    m_first.reset();
    const int nFirstBytes = frame.packet->size;
    if (av_grow_packet(frame.packet.get(), second.packet->size) < 0)
        return AVERROR(ENOMEM);
    std::memcpy(frame.packet->data + nFirstBytes, second.packet->data, static_cast<std::size_t>(second.packet->size));
    frame.nalSizes.insert(frame.nalSizes.end(), second.nalSizes.begin(), second.nalSizes.end());
    frame.nPictureOrder = std::min(frame.nPictureOrder, second.nPictureOrder);
    frame.bHasParameterSets = frame.bHasParameterSets || second.bHasParameterSets;
    frame.nFields = 2;
    ++m_nPairs;
    if (frame.structure == PictureStructure::kTopField)
        ++m_nPairsTopFirst;
    return m_frames.OnAccessUnit(frame);
}

int CFieldPairing::Flush()
{
    if (!m_first.has_value())
        return 0;
    AccessUnit field = std::move(*m_first);
    m_first.reset();
    field.nFields = 1;
    ++m_nLoneFields;
    return m_frames.OnAccessUnit(field);
}
