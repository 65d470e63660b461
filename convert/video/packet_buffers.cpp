/*
 * Hands out packet buffers from free lists, one for each size class, and takes them back when
 * FFmpeg drops the last reference. Allocate picks a class, takes a free or new block and wraps the
 * part after its header in an AVBufferRef with FreeBuffer as its callback. The callback reads the
 * class from the header and either lists the block again or frees it. A mutex guards the lists,
 * and a count of users decides when the shared state goes.
 */
#include "convert/video/packet_buffers.h"

extern "C" {
#include <libavcodec/defs.h>
#include <libavutil/buffer.h>
#include <libavutil/mem.h>
}

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Sizes from 4 KiB to 8 MiB in eight steps per doubling, so that a buffer
// is at most an eighth larger than its packet; larger buffers are not kept.
constexpr std::size_t kSmallestBytes = std::size_t{4} << 10;
constexpr std::size_t kLargestBytes = std::size_t{8} << 20;
constexpr unsigned kStepsPerDoubling = 8;
constexpr unsigned kClasses = 11 * kStepsPerDoubling + 1; // 2^12 .. 2^23
// What may lie free at once: enough for the frames of a few seconds.
constexpr std::size_t kMaxFreeBytes = std::size_t{16} << 20;
constexpr std::size_t kMaxFreePerClass = 64;
// In front of the data: the block's size class (the data keeps FFmpeg's alignment).
constexpr std::size_t kHeaderBytes = 64;

// The class of a buffer of nBytes and the bytes it holds.
unsigned ClassOf(std::size_t nBytes)
{
    if (nBytes <= kSmallestBytes)
        return 0;
    // For 5000 bytes nDoubling is 12, nStep 512 and nSteps 2: class 2, which ClassBytes turns back
    // into 5120. The largest size, 2^23, gives class 88, the last list and still small enough for
    // the one header byte.
    const unsigned nDoubling = static_cast<unsigned>(std::bit_width(nBytes - 1)) - 1; // 2^d < nBytes <= 2^(d+1)
    const std::size_t nStep = std::size_t{1} << (nDoubling - 3);
    const unsigned nSteps = static_cast<unsigned>((nBytes - 1 - (std::size_t{1} << nDoubling)) / nStep) + 1; // 1..8
    return (nDoubling - 12) * kStepsPerDoubling + nSteps;
}

std::size_t ClassBytes(unsigned nClass)
{
    if (nClass == 0)
        return kSmallestBytes;
    const unsigned nDoubling = (nClass - 1) / kStepsPerDoubling + 12;
    const unsigned nSteps = (nClass - 1) % kStepsPerDoubling + 1;
    return (std::size_t{1} << nDoubling) + nSteps * (std::size_t{1} << (nDoubling - 3));
}

} // namespace

struct CPacketBuffers::State {
    std::atomic<std::size_t> nUsers{1}; // the owner and every buffer out
    std::mutex mutex;
    std::vector<std::uint8_t*> free[kClasses]; // blocks, their header first
    std::size_t nFreeBytes = 0;

    void Release()
    {
        if (nUsers.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    // Runs only when no users are left, so no other thread can reach the lists and no lock is
    // needed.
    ~State()
    {
        for (std::vector<std::uint8_t*>& blocks : free) {
            for (std::uint8_t* pBlock : blocks)
                av_free(pBlock);
        }
    }

    std::uint8_t* Take(unsigned nClass)
    {
        {
            const std::lock_guard lock(mutex);
            std::vector<std::uint8_t*>& blocks = free[nClass];
            if (!blocks.empty()) {
                std::uint8_t* pBlock = blocks.back();
                blocks.pop_back();
                nFreeBytes -= ClassBytes(nClass);
                return pBlock;
            }
        }
        auto* pBlock = static_cast<std::uint8_t*>(av_malloc(kHeaderBytes + ClassBytes(nClass)));
        // Written once: the data starts behind the header, so the class stays there through each
        // reuse.
        if (pBlock != nullptr)
            pBlock[0] = static_cast<std::uint8_t>(nClass);
        return pBlock;
    }

    void Give(std::uint8_t* pBlock)
    {
        const unsigned nClass = pBlock[0];
        const std::size_t nBytes = ClassBytes(nClass);
        bool bKept = false;
        {
            const std::lock_guard lock(mutex);
            std::vector<std::uint8_t*>& blocks = free[nClass];
            // Either limit turns a block away: two of 8 MiB fill the total, while blocks of 4 KiB
            // stop at 64, or 256 KiB.
            if (nFreeBytes + nBytes <= kMaxFreeBytes && blocks.size() < kMaxFreePerClass) {
                blocks.push_back(pBlock);
                nFreeBytes += nBytes;
                bKept = true;
            }
        }
        if (!bKept)
            av_free(pBlock);
    }

    static void FreeBuffer(void* pOpaque, std::uint8_t* pData)
    {
        auto* pState = static_cast<State*>(pOpaque);
        // Give comes first, as Release may delete the state whose mutex and lists it uses.
        pState->Give(pData - kHeaderBytes);
        pState->Release();
    }
};

CPacketBuffers::CPacketBuffers() : m_pState(new State) {}

CPacketBuffers::~CPacketBuffers() { m_pState->Release(); }

int CPacketBuffers::Allocate(AVPacket* pPacket, std::size_t nBytes)
{
    const std::size_t nPadded = nBytes + AV_INPUT_BUFFER_PADDING_SIZE;
    // Larger packets bypass the classes, which also keeps ClassOf's result within the lists.
    if (nPadded > kLargestBytes)
        return av_new_packet(pPacket, static_cast<int>(nBytes));
    const unsigned nClass = ClassOf(nPadded);
    std::uint8_t* pBlock = m_pState->Take(nClass);
    if (pBlock == nullptr)
        return AVERROR(ENOMEM);
    std::uint8_t* pData = pBlock + kHeaderBytes;
    // Counted before the buffer exists, so that FreeBuffer can undo both the block and the count
    // if creating it fails. Relaxed order is enough, since the owner's own count keeps the state
    // alive here.
    m_pState->nUsers.fetch_add(1, std::memory_order_relaxed);
    AVBufferRef* pBuffer = av_buffer_create(pData, nPadded, State::FreeBuffer, m_pState, 0);
    if (pBuffer == nullptr) {
        State::FreeBuffer(m_pState, pData);
        return AVERROR(ENOMEM);
    }
    // A reused block still holds an earlier packet's bytes, so the padding is cleared each time;
    // the data itself is left for the caller to fill.
    std::memset(pData + nBytes, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    pPacket->buf = pBuffer;
    pPacket->data = pData;
    pPacket->size = static_cast<int>(nBytes);
    return 0;
}
