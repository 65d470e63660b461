#pragma once
#include <cstdint>
#include <functional>
#include <string>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
#include <libavutil/rational.h>
}

// The times of an MP4 file's video samples (as FFmpeg's demuxer reads the
// sample tables and applies the edit list) against those the engine gives
// the frames: the track's timescale, then each sample's composition and
// decode time, duration, sync flag, and that the edit list keeps it.
// Differences go to the report callback, with the frame (-1: the track).
class CSampleTimingCheck {
public:
    using Report = std::function<void(std::int64_t nFrame, const std::string& strWhat)>;

    // expectedBase: what the engine's times count; nFrameTicks: a frame's
    // duration in them; bTimedBySound: --timing audio.
    CSampleTimingCheck(AVRational expectedBase, std::int64_t nFrameTicks, bool bTimedBySound, AVRational mp4Base,
                       Report report);

    // The timescale a conversion writes; without it no sample is compared.
    void CheckTimescale();
    // The next sample in decode order; expected: the frame's packet with the
    // engine's times and key flag.
    void Compare(std::int64_t nFrame, const AVPacket& expected, const AVPacket& sample);
    // After the last sample: its duration, and the media's (nMediaDuration,
    // mdhd's, in the track's timescale), from the first decode time to the
    // last sample's end.
    void Finish(std::int64_t nMediaDuration);

private:
    void CheckLastDuration(std::int64_t nNextDts, std::int64_t nNextMp4Dts);
    std::int64_t InMp4Ticks(std::int64_t nExpected) const;
    std::string Time(std::int64_t nMp4Ticks) const;
    void Differ(std::int64_t nFrame, const char* szWhat, std::int64_t nMp4, std::int64_t nExpectedMp4);

    AVRational m_expectedBase;
    std::int64_t m_nFrameTicks;
    bool m_bTimedBySound;
    AVRational m_mp4Base;
    Report m_report;
    bool m_bCompare = false;
    std::int64_t m_nFirstDts = AV_NOPTS_VALUE;
    std::int64_t m_nLastFrame = -1; // compared but for its duration
    std::int64_t m_nLastDts = 0;
    std::int64_t m_nLastMp4Dts = 0;
    std::int64_t m_nLastDuration = 0;
};
