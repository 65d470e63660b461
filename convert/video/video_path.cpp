/*
 * Turns raw H.264 or H.265 bytes into timed frames for a sink. Bytes gather in a probe buffer
 * until the codec is settled, then go through the parser and the field pairing, which hands frames
 * back to OnAccessUnit. Kept frames queue in m_waiting beside their entries in m_timestamps and,
 * if set, the clock; WriteReady matches them up again from the front. End comes before Finish,
 * because End still brings in the last frames and Finish closes the timing.
 */
#include "convert/video/video_path.h"

#include "convert/support/log.h"

#include <algorithm>
#include <cmath>

namespace {

// Video bytes looked at to tell H.264 from H.265.
constexpr std::size_t kCodecProbeBytes = 64 * 1024;

} // namespace

int CVideoPath::OpenParser(StreamCodec codec)
{
    if (int nStatus = m_parser.Open(codec); nStatus < 0)
        return nStatus;
    m_bParserOpen = true;
    CorvexLog(LogLevel::kInfo, "video: %s\n", codec == StreamCodec::kHevc ? "H.265" : "H.264");
    const std::size_t nProbe = m_probe.size();
    // The padding is not part of the stream, so nProbe keeps the true length for Parse.
    m_probe.resize(nProbe + AV_INPUT_BUFFER_PADDING_SIZE, 0); // the parser may read past the end
    const int nStatus = m_parser.Parse(m_probe.data(), nProbe, m_fields);
    m_probe = {};
    return nStatus;
}

int CVideoPath::Add(const unsigned char* pData, std::size_t nBytes)
{
    m_nBytes += nBytes;
    if (m_bParserOpen)
        return m_parser.Parse(pData, nBytes, m_fields);
    m_probe.insert(m_probe.end(), pData, pData + nBytes);
    // The whole probe is searched again on each call, so a parameter set split between two calls
    // is still found.
    const StreamCodec codec = DetectStreamCodec(m_probe.data(), m_probe.size());
    if (codec != StreamCodec::kUnknown)
        return OpenParser(codec);
    if (m_probe.size() >= kCodecProbeBytes)
        return OpenParser(StreamCodecFromName(m_strName));
    return 0;
}

int CVideoPath::End()
{
    if (!m_bParserOpen && !m_probe.empty()) {
        if (int nStatus = OpenParser(StreamCodecFromName(m_strName)); nStatus < 0)
            return nStatus;
    }
    int nStatus = m_bParserOpen ? m_parser.Flush(m_fields) : 0;
    if (nStatus >= 0)
        nStatus = m_fields.Flush();
    // No frame began at or after the mark, so the last one kept precedes it: with 10 kept, frame
    // 9.
    if (nStatus >= 0 && m_nMarkOffset >= 0 && m_nMarkFrame < 0)
        m_nMarkFrame = std::max<std::int64_t>(0, m_nFramesKept - 1);
    if (nStatus >= 0 && m_pLapses != nullptr)
        m_pLapses->Finish();
    return nStatus;
}

int CVideoPath::PassOverDamage()
{
    m_bAwaitParameterSets = true;
    return m_bParserOpen ? m_parser.Discard() : 0;
}

int CVideoPath::OnAccessUnit(AccessUnit& unit)
{
    const bool bAwaiting = m_nFramesKept == 0 || m_bAwaitParameterSets;
    // Both tests count: after damage the parser still has its first parameter sets, so only the
    // unit's own flag shows that new ones came.
    if (bAwaiting && !(unit.bHasParameterSets && m_parser.HaveParameterSets())) {
        ++m_nFramesDropped;
        return 0;
    }
    m_bAwaitParameterSets = false;
    // This unit is not counted yet: with frames at 0 and 5000 kept and the mark at 7000, a unit at
    // 9000 gives 2 - 1 = frame 1.
    if (m_nMarkOffset >= 0 && m_nMarkFrame < 0 && unit.nStreamOffset >= m_nMarkOffset)
        m_nMarkFrame = std::max<std::int64_t>(0, m_nFramesKept - 1);
    if (m_pLapses != nullptr)
        m_pLapses->AddFrame(unit.nStreamOffset);
    if (m_pObserver != nullptr) {
        ++m_nFramesKept;
        return m_pObserver->OnAccessUnit(unit);
    }
    m_timestamps.Add(unit.nPictureOrder, unit.bResetsOrder);
    if (m_pClock != nullptr)
        m_pClock->AddFrame(unit.nStreamOffset);
    // The move comes last because the calls above still read the unit.
    m_waiting.push_back(std::move(unit));
    ++m_nFramesKept;
    return WriteReady();
}

int CVideoPath::Finish()
{
    m_timestamps.Finish();
    if (m_pClock != nullptr)
        m_pClock->Finish();
    // The last frames have none 48 places after them, so without this ClockKnows could hold them
    // back for good.
    m_bEnded = true;
    const int nStatus = WriteReady();
    if (nStatus >= 0 && m_timestamps.MovedFrames() > 0)
        CorvexLog(LogLevel::kInfo, "%lld frames shown later than their picture order asks\n",
                  static_cast<long long>(m_timestamps.MovedFrames()));
    if (nStatus >= 0 && m_nFramesDropped > 0)
        CorvexLog(LogLevel::kInfo, "%lld frames before the first parameter sets left out\n",
                  static_cast<long long>(m_nFramesDropped));
    return nStatus;
}

// The frames' times once the clock has them: a frame's presentation time is
// that of the frame at its place in display order (the clock rises in decode
// order), its decode time that of the frame the decode delay earlier.
bool CVideoPath::ClockKnows(std::int64_t nFrame) const
{
    // The reorder window and the decode delay: the farthest a frame's times reach.
    constexpr std::int64_t kReach = 48;
    return m_pClock == nullptr || m_bEnded || m_pClock->Time(nFrame + kReach).has_value();
}

// Without a clock the frame number is itself the time. Decode times may lie before frame 0 and are
// reckoned back from it: frame -2 at 1600 samples a frame is 3200 before the first.
std::int64_t CVideoPath::ClockTime(std::int64_t nFrame) const
{
    if (m_pClock == nullptr)
        return nFrame;
    if (nFrame >= 0)
        return m_pClock->Time(nFrame).value_or(0);
    return m_pClock->Time(0).value_or(0) - std::llround(static_cast<double>(-nFrame) * m_pClock->FrameSamples());
}

int CVideoPath::GiveTimed(AccessUnit& unit, std::int64_t nPts, std::int64_t nDts)
{
    unit.packet->pts = nPts;
    unit.packet->dts = nDts;
    unit.packet->flags = unit.bKey ? AV_PKT_FLAG_KEY : 0;
    return m_pTimedSink->OnAccessUnit(unit);
}

int CVideoPath::WriteReady()
{
    if (!m_bTimedStarted)
        return 0;
    CDisplayOrderTimestamps::Timestamps timestamps;
    // The clock is asked first, so that no timestamp is taken for a frame that must still wait.
    while (ClockKnows(m_nFramesWritten) && m_timestamps.Take(timestamps)) {
        AccessUnit& unit = m_waiting.front();
        const std::int64_t nPts = ClockTime(timestamps.nPts);
        // Uneven clock times must not put decoding after display: pts 1600 with dts 1700 gives dts
        // 1600.
        const std::int64_t nDts = std::min(nPts, ClockTime(timestamps.nDts));
        CorvexLog(LogLevel::kDebug, "video frame %lld: %d bytes, pts %lld, dts %lld\n",
                  static_cast<long long>(m_nFramesWritten), unit.packet->size, static_cast<long long>(nPts),
                  static_cast<long long>(nDts));
        const int nStatus = GiveTimed(unit, nPts, nDts);
        // The unit refers to the queue's front, so it is removed only after the sink has returned,
        // even on failure.
        m_waiting.pop_front();
        if (nStatus < 0) {
            m_bWriteFailed = true;
            return nStatus;
        }
        ++m_nFramesWritten;
    }
    return 0;
}
