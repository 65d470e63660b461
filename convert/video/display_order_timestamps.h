#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// Display-order timestamps of video frames, in frames, from their decode order and their
// picture order counts: presentation times follow display order (frame n of
// the display order at n), decode times rise one frame at a time, and each
// frame's decode time is at most its presentation time.
//
// Display order comes from a reorder window as large as any stream may need
// (16 pictures); a picture that resets the order (IDR) shows every earlier
// one first. The decode delay (how far decode times run ahead) is measured
// on the first frames and then kept.
class CDisplayOrderTimestamps {
public:
    struct Timestamps {
        std::int64_t nPts = 0;
        std::int64_t nDts = 0;
    };

    // The next frame in decode order.
    void Add(int nPictureOrder, bool bResetsOrder);
    // No more frames: every timestamp becomes final.
    void Finish();
    // The timestamps of the oldest frame not yet taken, once final.
    bool Take(Timestamps& timestamps);

    // Frames whose presentation time had to be moved to stay at or after
    // their decode time (a stream reordering deeper than its first frames).
    std::int64_t MovedFrames() const { return m_nMoved; }

private:
    struct Frame {
        int nPictureOrder;
        std::int64_t nPts = -1;
    };
    void ShowEarliest();
    void ShowAll();
    bool DelayKnown();

    std::deque<Frame> m_frames;        // from m_nFirst on, in decode order
    std::vector<std::int64_t> m_hidden; // decode numbers not yet given a presentation time
    std::int64_t m_nFirst = 0;
    std::int64_t m_nAdded = 0;
    std::int64_t m_nShown = 0;
    std::int64_t m_nDelay = -1;
    std::int64_t m_nMoved = 0;
    bool m_bFinished = false;
};
