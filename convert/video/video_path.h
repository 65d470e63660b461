#pragma once
#include "convert/audio/audio_clock.h"
#include "convert/audio/sound_lapses.h"
#include "convert/video/display_order_timestamps.h"
#include "convert/video/field_pairing.h"
#include "convert/video/video_parser.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// The video's way from elementary stream bytes to the MP4 file: the codec is
// told from the first parameter set, FFmpeg's parser cuts access units,
// frames before the first parameter sets are left out (nothing can decode
// them), the two field pictures of a field-coded frame are joined into one
// frame, and each frame is written with timestamps in display order once its
// timestamps are final and the MP4 file is open.
class CVideoPath : private IAccessUnitSink {
public:
    // strName gives the codec when the stream does not tell.
    explicit CVideoPath(std::string strName) : m_strName(std::move(strName)) {}

    // 0 or a negative status; WriteFailed tells a failed write from a failed parse.
    int Add(const unsigned char* pData, std::size_t nBytes);
    // The last access unit. 0 or a negative status.
    int End();
    // Frames take their times from the clock (in its samples) instead of
    // one frame after another; set before the first byte is added.
    void UseClock(CAudioClock& clock) { m_pClock = &clock; }
    // Every frame is written. 0 or a negative status.
    int Finish();
    // What the parser holds is damaged: it is left out, and so are the
    // frames after it up to the next with parameter sets (the parser starts
    // anew). 0 or a negative status.
    int PassOverDamage();
    // The frames that would be written go to the sink instead, as they come
    // (in the stream's order), untimed; set before the first byte is added.
    void ObserveFrames(IAccessUnitSink& sink) { m_pObserver = &sink; }
    // Every frame kept is told to the lapse finder (where the sound lapses
    // is known by the frames it follows), and the end; set before the first
    // byte is added.
    void TellFrames(CSoundLapses& lapses) { m_pLapses = &lapses; }
    // Where the frames go, each with its final times: its packet's pts and
    // dts in the video's ticks (frames, or the clock's samples), its flags
    // the key flag; Annex-B form. Set before the first byte is added; frames
    // go from StartTimedFrames on (until then they wait).
    void TimeFramesFor(IAccessUnitSink& sink) { m_pTimedSink = &sink; }
    int StartTimedFrames()
    {
        m_bTimedStarted = true;
        return WriteReady();
    }

    bool ParserOpen() const { return m_bParserOpen; }
    bool HaveParameterSets() const { return m_parser.HaveParameterSets(); }
    const CVideoParser& Parser() const { return m_parser; }
    std::uint64_t BytesAdded() const { return m_nBytes; }
    std::int64_t FramesKept() const { return m_nFramesKept; }
    std::int64_t FramesDropped() const { return m_nFramesDropped; }
    std::int64_t FramesWritten() const { return m_nFramesWritten; }
    bool WriteFailed() const { return m_bWriteFailed; }

    // The frame that the byte at the mark follows (the last one that starts
    // before it; 0 when none does), once the parser has passed it: -1 until
    // then. MarkHere marks the next byte to be added; only its first call
    // counts.
    void MarkHere()
    {
        if (m_nMarkOffset < 0)
            m_nMarkOffset = static_cast<std::int64_t>(m_nBytes);
    }
    std::int64_t FrameBeforeMark() const { return m_nMarkFrame; }
    // The frames kept from the one before the mark on (all of them without
    // a mark): those that the sound from the mark on was written between.
    std::int64_t FramesFromMark() const { return m_nFramesKept - std::max<std::int64_t>(0, m_nMarkFrame); }

private:
    int OnAccessUnit(AccessUnit& unit) override;
    int OpenParser(StreamCodec codec);
    int WriteReady();
    int GiveTimed(AccessUnit& unit, std::int64_t nPts, std::int64_t nDts);
    bool ClockKnows(std::int64_t nFrame) const;
    std::int64_t ClockTime(std::int64_t nFrame) const;

    std::string m_strName;
    std::vector<unsigned char> m_probe;
    CVideoParser m_parser;
    CFieldPairing m_fields{*this};
    bool m_bParserOpen = false;
    std::uint64_t m_nBytes = 0;
    std::deque<AccessUnit> m_waiting;
    CDisplayOrderTimestamps m_timestamps;
    CAudioClock* m_pClock = nullptr;
    IAccessUnitSink* m_pObserver = nullptr;
    CSoundLapses* m_pLapses = nullptr;
    IAccessUnitSink* m_pTimedSink = nullptr;
    bool m_bTimedStarted = false;
    bool m_bEnded = false;
    bool m_bAwaitParameterSets = false; // after damage
    std::int64_t m_nFramesKept = 0;
    std::int64_t m_nFramesDropped = 0;
    std::int64_t m_nFramesWritten = 0;
    std::int64_t m_nMarkOffset = -1;
    std::int64_t m_nMarkFrame = -1;
    bool m_bWriteFailed = false;
};
