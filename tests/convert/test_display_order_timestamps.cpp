// Display-order timestamps from picture order counts: reordered streams,
// pictures that reset the order, timestamps that come before the end, and
// frames whose presentation time must move to stay after their decode time.
#include "convert/video/display_order_timestamps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

struct Frame {
    int nPictureOrder;
    bool bResetsOrder = false;
};

struct Times {
    std::vector<std::int64_t> pts;
    std::vector<std::int64_t> dts;
    std::int64_t nMoved = 0;
};

Times TimesOf(const std::vector<Frame>& frames)
{
    CDisplayOrderTimestamps timing;
    for (const Frame& frame : frames)
        timing.Add(frame.nPictureOrder, frame.bResetsOrder);
    timing.Finish();
    Times times;
    for (CDisplayOrderTimestamps::Timestamps taken; timing.Take(taken);) {
        times.pts.push_back(taken.nPts);
        times.dts.push_back(taken.nDts);
    }
    times.nMoved = timing.MovedFrames();
    return times;
}

struct TimingCase {
    const char* szName;
    std::vector<Frame> frames; // in decode order
    std::vector<std::int64_t> pts;
    std::vector<std::int64_t> dts;
};

// Presentation times are the frames' places in display order; decode times
// rise by one and run as far ahead as the deepest reordering needs.
TEST(DisplayOrderTimestamps, TimestampsFollowDisplayOrder)
{
    const TimingCase cases[] = {
        {"one frame", {{0, true}}, {0}, {0}},
        {"no reordering", {{0, true}, {2}, {4}, {6}}, {0, 1, 2, 3}, {0, 1, 2, 3}},
        {"B-frames", {{0, true}, {6}, {2}, {4}, {12}, {8}, {10}}, {0, 3, 1, 2, 6, 4, 5}, {-1, 0, 1, 2, 3, 4, 5}},
        {"B-pyramid", {{0, true}, {8}, {4}, {2}, {6}}, {0, 4, 2, 1, 3}, {-2, -1, 0, 1, 2}},
        // The second IDR starts its counts again at 0: its pictures come after
        // every earlier one.
        {"IDR resets the order", {{0, true}, {4}, {2}, {0, true}, {4}, {2}}, {0, 2, 1, 3, 5, 4}, {-1, 0, 1, 2, 3, 4}},
        {"IDR without B-frames", {{0, true}, {2}, {4}, {0, true}, {2}}, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.szName);
        const Times times = TimesOf(c.frames);
        EXPECT_EQ(times.pts, c.pts);
        EXPECT_EQ(times.dts, c.dts);
        EXPECT_EQ(times.nMoved, 0);
    }
}

// A long stream gives its timestamps while it is read: once 32 frames are
// final, every frame that the 16-picture window has let go.
TEST(DisplayOrderTimestamps, TimestampsComeBeforeTheEnd)
{
    CDisplayOrderTimestamps timing;
    CDisplayOrderTimestamps::Timestamps taken;
    for (int i = 0; i < 20; ++i)
        timing.Add(2 * i, i == 0);
    EXPECT_FALSE(timing.Take(taken)) << "the decode delay is not known yet";
    for (int i = 20; i < 60; ++i)
        timing.Add(2 * i, false);
    std::vector<std::int64_t> pts;
    while (timing.Take(taken)) {
        EXPECT_EQ(taken.nDts, taken.nPts);
        pts.push_back(taken.nPts);
    }
    EXPECT_EQ(pts.size(), 60u - 16u);
    for (std::size_t i = 0; i < pts.size(); ++i)
        EXPECT_EQ(pts[i], static_cast<std::int64_t>(i));
    timing.Finish();
    while (timing.Take(taken))
        pts.push_back(taken.nPts);
    EXPECT_EQ(pts.size(), 60u);
    EXPECT_EQ(timing.MovedFrames(), 0);
}

// Reordering that starts after the frames that set the decode delay (taken
// while the stream is read): the frame that would be shown before its decode
// time is moved to it, and counted.
TEST(DisplayOrderTimestamps, LateReorderingMovesPresentationTimes)
{
    CDisplayOrderTimestamps timing;
    std::vector<CDisplayOrderTimestamps::Timestamps> taken;
    auto takeAll = [&] {
        for (CDisplayOrderTimestamps::Timestamps next; timing.Take(next);)
            taken.push_back(next);
    };
    for (int i = 0; i < 50; ++i)
        timing.Add(2 * i, i == 0);
    takeAll();
    ASSERT_FALSE(taken.empty()) << "the decode delay is set by now";
    timing.Add(102, false);
    timing.Add(100, false);
    timing.Add(104, false);
    timing.Finish();
    takeAll();
    ASSERT_EQ(taken.size(), 53u);
    for (std::size_t i = 0; i < taken.size(); ++i) {
        EXPECT_EQ(taken[i].nDts, static_cast<std::int64_t>(i)) << "frame " << i;
        EXPECT_GE(taken[i].nPts, taken[i].nDts) << "frame " << i;
    }
    EXPECT_EQ(taken[50].nPts, 51);
    EXPECT_EQ(taken[51].nPts, 51) << "moved from 50 to its decode time";
    EXPECT_EQ(taken[52].nPts, 52);
    EXPECT_EQ(timing.MovedFrames(), 1);
}

} // namespace
