#include "convert/video/display_order_timestamps.h"

#include <algorithm>

namespace {

// Pictures that a stream may hold back before showing them (H.264 and H.265
// allow at most 16).
constexpr std::size_t kReorderWindow = 16;
// Frames whose presentation times decide the decode delay.
constexpr std::int64_t kDelayFrames = 32;

} // namespace

void CDisplayOrderTimestamps::Add(int nPictureOrder, bool bResetsOrder)
{
    if (bResetsOrder)
        ShowAll();
    m_frames.push_back({nPictureOrder});
    m_hidden.push_back(m_nAdded++);
    if (m_hidden.size() > kReorderWindow)
        ShowEarliest();
}

void CDisplayOrderTimestamps::Finish()
{
    ShowAll();
    m_bFinished = true;
}

// The hidden picture that comes first in display order is shown next.
void CDisplayOrderTimestamps::ShowEarliest()
{
    const auto earliest = std::min_element(m_hidden.begin(), m_hidden.end(), [this](std::int64_t a, std::int64_t b) {
        return m_frames[a - m_nFirst].nPictureOrder < m_frames[b - m_nFirst].nPictureOrder;
    });
    m_frames[*earliest - m_nFirst].nPts = m_nShown++;
    m_hidden.erase(earliest);
}

void CDisplayOrderTimestamps::ShowAll()
{
    while (!m_hidden.empty())
        ShowEarliest();
}

// The decode delay is the largest lead of decode order over display order
// among the first frames.
bool CDisplayOrderTimestamps::DelayKnown()
{
    if (m_nDelay >= 0)
        return true;
    std::int64_t nFinal = 0;
    while (nFinal < static_cast<std::int64_t>(m_frames.size()) && m_frames[nFinal].nPts >= 0)
        ++nFinal;
    if (nFinal < kDelayFrames && !m_bFinished)
        return false;
    m_nDelay = 0;
    for (std::int64_t i = 0; i < nFinal; ++i)
        m_nDelay = std::max(m_nDelay, i - m_frames[i].nPts);
    return true;
}

bool CDisplayOrderTimestamps::Take(Timestamps& timestamps)
{
    if (m_frames.empty() || m_frames.front().nPts < 0 || !DelayKnown())
        return false;
    timestamps.nDts = m_nFirst - m_nDelay;
    timestamps.nPts = m_frames.front().nPts;
    if (timestamps.nPts < timestamps.nDts) {
        timestamps.nPts = timestamps.nDts;
        ++m_nMoved;
    }
    m_frames.pop_front();
    ++m_nFirst;
    return true;
}
