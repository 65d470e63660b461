#include "convert/video/packet_buffers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/defs.h>
}

namespace {

struct PacketFree {
    void operator()(AVPacket* pPacket) const { av_packet_free(&pPacket); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;

Packet Allocated(CPacketBuffers& buffers, std::size_t nBytes)
{
    Packet packet(av_packet_alloc());
    EXPECT_EQ(buffers.Allocate(packet.get(), nBytes), 0);
    return packet;
}

bool PaddingIsZero(const AVPacket& packet)
{
    for (int i = 0; i < AV_INPUT_BUFFER_PADDING_SIZE; ++i) {
        if (packet.data[packet.size + i] != 0)
            return false;
    }
    return true;
}

} // namespace

// Sizes around the classes' edges, the padding, and up to one past the
// largest class that is kept.
TEST(PacketBuffers, EachPacketHasItsSizeAndZeroedPaddingAndIsWritable)
{
    CPacketBuffers buffers;
    const std::size_t sizes[] = {0, 1, 4096 - AV_INPUT_BUFFER_PADDING_SIZE, 4096, 70000, (std::size_t{8} << 20) - 64,
                                 (std::size_t{8} << 20) + 1};
    for (std::size_t nBytes : sizes) {
        SCOPED_TRACE(nBytes);
        // A used buffer of the same class first, its bytes written all over.
        {
            Packet used = Allocated(buffers, nBytes);
            std::fill(used->data, used->data + used->buf->size, 0xAB);
        }
        Packet packet = Allocated(buffers, nBytes);
        ASSERT_NE(packet->buf, nullptr);
        EXPECT_EQ(packet->size, static_cast<int>(nBytes));
        EXPECT_GE(packet->buf->size, nBytes + AV_INPUT_BUFFER_PADDING_SIZE);
        EXPECT_EQ(packet->data, packet->buf->data);
        EXPECT_TRUE(PaddingIsZero(*packet));
        EXPECT_EQ(av_packet_make_writable(packet.get()), 0);
    }
}

TEST(PacketBuffers, AFreedBufferIsUsedAgainAndARefKeepsItOut)
{
    CPacketBuffers buffers;
    Packet first = Allocated(buffers, 10000);
    const std::uint8_t* pData = first->data;
    Packet ref(av_packet_clone(first.get()));
    first.reset();
    Packet second = Allocated(buffers, 10000);
    EXPECT_NE(second->data, pData); // still held by the clone
    ref.reset();
    Packet third = Allocated(buffers, 10100); // the same size class
    EXPECT_EQ(third->data, pData);
}

// A buffer much larger than the packet would hold memory for nothing.
TEST(PacketBuffers, ASmallPacketTakesNoLargeBuffer)
{
    CPacketBuffers buffers;
    Packet large = Allocated(buffers, 1000000);
    const std::uint8_t* pLarge = large->data;
    large.reset();
    Packet small = Allocated(buffers, 10000);
    EXPECT_NE(small->data, pLarge);
    small.reset();
    Packet again = Allocated(buffers, 990000); // the same size class
    EXPECT_EQ(again->data, pLarge);
}

// The reading thread makes the packets; the writer may drop them on its own
// thread, also after the parser (and its recycler) ended.
TEST(PacketBuffers, PacketsOutliveTheRecyclerAndDieOnOtherThreads)
{
    std::vector<Packet> packets;
    {
        CPacketBuffers buffers;
        for (std::size_t i = 0; i < 200; ++i)
            packets.push_back(Allocated(buffers, 1000 + i * 3000));
        std::thread other([&] {
            for (std::size_t i = 0; i < packets.size(); i += 2)
                packets[i].reset();
        });
        for (std::size_t i = 0; i < 100; ++i)
            packets.push_back(Allocated(buffers, 5000));
        other.join();
    }
    std::thread other([&] { packets.clear(); });
    other.join();
    SUCCEED(); // the sanitizers' build tells a fault
}
