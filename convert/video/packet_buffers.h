#pragma once
#include <cstddef>

extern "C" {
#include <libavcodec/packet.h>
}

// The data buffers of the video's packets, used again instead of allocated
// and freed for each frame (the allocator's work for blocks of tens and
// hundreds of kilobytes is a visible part of the reading thread's). A packet
// holds its buffer by an ordinary reference: whoever drops the last one, on
// any thread, gives the buffer back. Buffers come in sizes at most an eighth
// above their packets'; a bounded few are kept free, the rest go back to the
// system. The recycler lives as long as the last of its buffers.
class CPacketBuffers {
public:
    CPacketBuffers();
    ~CPacketBuffers();
    CPacketBuffers(const CPacketBuffers&) = delete;
    CPacketBuffers& operator=(const CPacketBuffers&) = delete;

    // Gives the blank packet a buffer of nBytes, followed by zeroed padding
    // as FFmpeg wants it. 0 or AVERROR(ENOMEM).
    int Allocate(AVPacket* pPacket, std::size_t nBytes);

private:
    struct State;
    State* m_pState;
};
