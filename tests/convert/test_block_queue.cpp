#include "convert/support/block_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Block = CBlockQueue::Block;

// Holds the consumer inside its first block until opened.
class CGate {
public:
    void WaitOpen()
    {
        std::unique_lock lock(m_mutex);
        m_bEntered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_bOpen; });
    }
    void WaitEntered()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_bEntered; });
    }
    void Open()
    {
        const std::lock_guard lock(m_mutex);
        m_bOpen = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bEntered = false;
    bool m_bOpen = false;
};

Block BlockOf(std::uint8_t nByte) { return Block(3, nByte); }

TEST(BlockQueue, ConsumesEveryBlockInOrderAndReusesTheirMemory)
{
    std::vector<std::uint8_t> consumed; // only the queue's thread writes it before Drain
    CBlockQueue queue(2, [&](const Block& block) {
        consumed.insert(consumed.end(), block.begin(), block.end());
        return 0;
    });
    std::vector<std::uint8_t> expected;
    std::size_t nReused = 0;
    for (std::uint8_t n = 0; n < 50; ++n) {
        Block block = BlockOf(n);
        expected.insert(expected.end(), block.begin(), block.end());
        EXPECT_EQ(queue.Push(block), 0);
        EXPECT_TRUE(block.empty());
        nReused += block.capacity() > 0 ? 1 : 0;
    }
    EXPECT_EQ(queue.Drain(), 0);
    EXPECT_EQ(consumed, expected);
    EXPECT_GT(nReused, 0u);
}

// With the consumer held in the first block, only nMaxWaiting more fit: the
// pusher stays in its next Push until the consumer takes one.
TEST(BlockQueue, PushWaitsWhileTheQueueIsFull)
{
    constexpr std::size_t kMaxWaiting = 3;
    CGate gate;
    std::atomic<std::size_t> nPushed{0};
    std::atomic<int> nConsumed{0};
    CBlockQueue queue(kMaxWaiting, [&](const Block&) {
        if (nConsumed++ == 0)
            gate.WaitOpen();
        return 0;
    });
    std::jthread pusher([&] {
        for (std::uint8_t n = 0; n < 10; ++n) {
            Block block = BlockOf(n);
            queue.Push(block);
            ++nPushed;
        }
    });
    gate.WaitEntered();
    while (nPushed < 1 + kMaxWaiting)
        std::this_thread::yield();
    // Time for a queue without a bound to take more; a correct one never does.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(nPushed.load(), 1 + kMaxWaiting);
    gate.Open();
    pusher.join();
    EXPECT_EQ(queue.Drain(), 0);
    EXPECT_EQ(nConsumed.load(), 10);
}

// The first error is kept: the blocks after it are dropped, and neither Push
// (even into a full queue) nor Drain waits for them.
TEST(BlockQueue, AfterAnErrorLaterBlocksAreDroppedAndReported)
{
    std::vector<std::uint8_t> consumed;
    CBlockQueue queue(1, [&](const Block& block) {
        consumed.push_back(block.front());
        return block.front() == 2 ? 28 : block.front() == 3 ? 5 : 0;
    });
    for (std::uint8_t n = 0; n < 3; ++n) {
        Block block = BlockOf(n);
        queue.Push(block);
    }
    EXPECT_EQ(queue.Drain(), 28);
    for (std::uint8_t n = 3; n < 8; ++n) {
        Block block = BlockOf(n);
        EXPECT_EQ(queue.Push(block), 28);
        EXPECT_TRUE(block.empty());
    }
    EXPECT_EQ(queue.Error(), 28);
    EXPECT_EQ(queue.Drain(), 28);
    EXPECT_EQ(consumed, (std::vector<std::uint8_t>{0, 1, 2}));
}

// Ending the queue consumes what still waits, then ends its thread.
TEST(BlockQueue, EndingConsumesTheBlocksThatWait)
{
    std::vector<std::uint8_t> consumed;
    CGate gate;
    {
        std::optional<CBlockQueue> queue;
        queue.emplace(4, [&](const Block& block) {
            if (block.front() == 0)
                gate.WaitOpen();
            consumed.push_back(block.front());
            return 0;
        });
        for (std::uint8_t n = 0; n < 5; ++n) {
            Block block = BlockOf(n);
            queue->Push(block);
        }
        gate.WaitEntered();
        // The consumer is let go once the queue is (very likely) being ended.
        std::jthread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            gate.Open();
        });
        queue.reset();
    }
    EXPECT_EQ(consumed, (std::vector<std::uint8_t>{0, 1, 2, 3, 4}));
}

} // namespace
