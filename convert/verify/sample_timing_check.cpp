#include "convert/verify/sample_timing_check.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

#include <cstdio>
#include <utility>

CSampleTimingCheck::CSampleTimingCheck(AVRational expectedBase, std::int64_t nFrameTicks, bool bTimedBySound,
                                       AVRational mp4Base, Report report)
    : m_expectedBase(expectedBase), m_nFrameTicks(nFrameTicks), m_bTimedBySound(bTimedBySound), m_mp4Base(mp4Base),
      m_report(std::move(report))
{
}

// FFmpeg's MP4 muxer gives a video track the time base's denominator as its
// timescale, doubled until it is at least 10000; a frame's times are then
// whole ticks of it.
void CSampleTimingCheck::CheckTimescale()
{
    int nTimescale = m_expectedBase.den;
    while (nTimescale < 10000)
        nTimescale *= 2;
    m_bCompare = m_mp4Base.num == 1 && m_mp4Base.den == nTimescale;
    if (!m_bCompare)
        m_report(-1, "the MP4 file's video timescale is " + std::to_string(m_mp4Base.den)
                         + (m_mp4Base.num == 1 ? "" : "/" + std::to_string(m_mp4Base.num))
                         + " a second; a conversion writes " + std::to_string(nTimescale));
}

std::int64_t CSampleTimingCheck::InMp4Ticks(std::int64_t nExpected) const
{
    return av_rescale_q(nExpected, m_expectedBase, m_mp4Base);
}

std::string CSampleTimingCheck::Time(std::int64_t nMp4Ticks) const
{
    char szText[64];
    std::snprintf(szText, sizeof szText, "%.3f s (%lld/%d)", static_cast<double>(nMp4Ticks) * av_q2d(m_mp4Base),
                  static_cast<long long>(nMp4Ticks * m_mp4Base.num), m_mp4Base.den);
    return szText;
}

void CSampleTimingCheck::Differ(std::int64_t nFrame, const char* szWhat, std::int64_t nMp4, std::int64_t nExpectedMp4)
{
    m_report(nFrame, std::string(szWhat) + " " + Time(nMp4) + " in the MP4 file, " + Time(nExpectedMp4)
                         + " in a conversion");
}

// A sample lasts until the next one's decode time (its step in the decode
// time table), the last one what the engine gives it. FFmpeg's demuxer
// gives packets durations of its own making where composition offsets are
// negative (timing by the sound): the last sample's is compared only under
// header timing, where it is one frame.
void CSampleTimingCheck::CheckLastDuration(std::int64_t nNextDts, std::int64_t nNextMp4Dts)
{
    if (m_nLastFrame < 0)
        return;
    const std::int64_t nExpected = InMp4Ticks(nNextDts - m_nLastDts);
    const bool bNext = nNextMp4Dts != AV_NOPTS_VALUE;
    const std::int64_t nMp4 = bNext ? nNextMp4Dts - m_nLastMp4Dts : m_nLastDuration;
    if ((bNext || !m_bTimedBySound) && (nMp4 != nExpected || m_nLastMp4Dts == AV_NOPTS_VALUE))
        Differ(m_nLastFrame, "lasts", nMp4, nExpected);
    m_nLastFrame = -1;
}

void CSampleTimingCheck::Compare(std::int64_t nFrame, const AVPacket& expected, const AVPacket& sample)
{
    if (!m_bCompare)
        return;
    CheckLastDuration(expected.dts, sample.dts);
    if (m_nFirstDts == AV_NOPTS_VALUE)
        m_nFirstDts = expected.dts;
    m_nLastFrame = nFrame;
    m_nLastDts = expected.dts;
    m_nLastMp4Dts = sample.dts;
    m_nLastDuration = sample.duration;
    if (sample.pts == AV_NOPTS_VALUE || sample.pts != InMp4Ticks(expected.pts))
        return Differ(nFrame, "shown at", sample.pts, InMp4Ticks(expected.pts));
    if (sample.dts == AV_NOPTS_VALUE || sample.dts != InMp4Ticks(expected.dts))
        return Differ(nFrame, "decoded at", sample.dts, InMp4Ticks(expected.dts));
    if ((sample.flags & AV_PKT_FLAG_DISCARD) != 0)
        return m_report(nFrame, "the MP4 file's edit list leaves it out");
    const bool bKey = (sample.flags & AV_PKT_FLAG_KEY) != 0;
    if (bKey != ((expected.flags & AV_PKT_FLAG_KEY) != 0))
        m_report(nFrame, bKey ? "a sync sample in the MP4 file, not in a conversion"
                              : "a sync sample in a conversion, not in the MP4 file");
}

void CSampleTimingCheck::Finish(std::int64_t nMediaDuration)
{
    if (!m_bCompare || m_nFirstDts == AV_NOPTS_VALUE)
        return;
    CheckLastDuration(m_nLastDts + m_nFrameTicks, AV_NOPTS_VALUE);
    const std::int64_t nExpected = InMp4Ticks(m_nLastDts + m_nFrameTicks - m_nFirstDts);
    if (nMediaDuration != nExpected)
        m_report(-1, "the video track lasts " + (nMediaDuration < 0 ? std::string("no time it tells") : Time(nMediaDuration))
                         + " in the MP4 file, " + Time(nExpected) + " in a conversion");
}
