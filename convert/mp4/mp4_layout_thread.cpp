/*
 * Puts the interleaver's work on a worker thread behind a queue limited in bytes. AddVideo and
 * Advance go through Queue, which blocks while too much video waits; Work takes the whole queue at
 * once and performs its calls in order without holding the mutex. The mutex guards the queue, the
 * byte count, the flags and the error, and one condition variable serves both directions.
 * m_lastProgress is used without the mutex, so the calls must come from one thread.
 */
#include "convert/mp4/mp4_layout_thread.h"

#include <new>

extern "C" {
#include <libavutil/error.h>
}

CMp4LayoutThread::CMp4LayoutThread(CMp4Interleaver& interleaver, CSoundPackets& sound, std::size_t nMaxWaitingBytes)
    : m_interleaver(interleaver), m_sound(sound), m_nMaxWaitingBytes(nMaxWaitingBytes),
      m_thread([this](std::stop_token stop) { Work(stop); })
{
}

CMp4LayoutThread::~CMp4LayoutThread()
{
    // m_thread is the last member and so the first destroyed: its destructor joins the worker
    // while the mutex and the queue still exist.
    m_thread.request_stop();
    m_changed.notify_all();
}

int CMp4LayoutThread::AddVideo(HeldVideoSample sample, const SoundProgress& progress)
{
    return Queue({std::move(sample), progress});
}

int CMp4LayoutThread::Advance(const SoundProgress& progress)
{
    if (m_lastProgress == progress) {
        const std::lock_guard lock(m_mutex);
        return m_nError;
    }
    return Queue({std::nullopt, progress});
}

namespace {

// The layout's thread is woken for this many calls at once (a wake-up costs
// as much as the work of a few frames), or when it is waited for.
constexpr std::size_t kCallsAWake = 64;

} // namespace

// Each side wakes the other only when it waits, and the layout's thread
// only for a batch of calls.
int CMp4LayoutThread::Queue(Call call)
{
    m_lastProgress = call.progress;
    const std::size_t nBytes = call.sample ? static_cast<std::size_t>(call.sample->packet->size) : 0;
    bool bWake = false;
    {
        std::unique_lock lock(m_mutex);
        // A count of 0 admits a sample larger than the whole limit, which would otherwise wait
        // forever. With a limit of 100 and 80 waiting, 30 more must wait until at most 70 are
        // left.
        const auto room = [&] { return m_nError != 0 || m_nWaitingBytes == 0 || m_nWaitingBytes + nBytes <= m_nMaxWaitingBytes; };
        if (!room()) {
            m_bCallerWaits = true;
            // The worker may be asleep on fewer than kCallsAWake calls; without this wake-up both
            // sides would wait for each other.
            m_changed.notify_all();
            m_changed.wait(lock, room);
            m_bCallerWaits = false;
        }
        if (m_nError != 0)
            return m_nError;
        m_nWaitingBytes += nBytes;
        m_calls.push_back(std::move(call));
        bWake = m_bWorkerWaits && m_calls.size() >= kCallsAWake;
    }
    if (bWake)
        m_changed.notify_all();
    return 0;
}

int CMp4LayoutThread::Drain()
{
    std::unique_lock lock(m_mutex);
    m_bCallerWaits = true;
    m_changed.notify_all();
    // An empty queue is not enough, as Work swaps the calls out before it performs them.
    m_changed.wait(lock, [this] { return m_calls.empty() && !m_bBusy; });
    m_bCallerWaits = false;
    return m_nError;
}

void CMp4LayoutThread::Work(std::stop_token stop)
{
    std::deque<Call> calls;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_bBusy = false;
            if (m_bCallerWaits)
                m_changed.notify_all();
            m_bWorkerWaits = true;
            const bool bWork = m_changed.wait(lock, stop, [this] { return !m_calls.empty(); });
            m_bWorkerWaits = false;
            if (!bWork)
                return;
            calls.swap(m_calls);
            m_bBusy = true;
        }
        for (Call& call : calls) {
            // Read before Perform, which moves the sample away.
            const std::size_t nBytes = call.sample ? static_cast<std::size_t>(call.sample->packet->size) : 0;
            const int nStatus = Perform(call);
            const std::lock_guard lock(m_mutex);
            m_nWaitingBytes -= nBytes;
            if (nStatus < 0) {
                m_nError = nStatus;
                m_calls.clear(); // what the failure ended
                m_nWaitingBytes = 0;
                break;
            }
            if (m_bCallerWaits)
                m_changed.notify_all();
        }
        calls.clear();
    }
}

int CMp4LayoutThread::Perform(Call& call)
{
    try {
        m_sound.SetProgress(call.progress);
        return call.sample ? m_interleaver.AddVideo(std::move(*call.sample)) : m_interleaver.Advance();
    } catch (const std::bad_alloc&) {
        // An exception leaving the thread's function would end the program.
        return AVERROR(ENOMEM);
    }
}
