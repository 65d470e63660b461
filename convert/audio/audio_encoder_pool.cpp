/*
 * Encodes A-law sound to raw AAC frames on several threads and gives the packets back in order.
 * Open comes first, as it learns the frame size and starts the workers; AddAlaw then cuts the
 * sound into jobs, and Finish submits the last one. Each job goes into two queues: workers take it
 * from m_waiting, while m_inOrder holds it until TakeReady has moved its packets out. m_mutex
 * guards the queues, the counts and the failure; the codes and the segment position are used
 * without it, by the adding thread.
 */
#include "convert/audio/audio_encoder_pool.h"

#include "convert/stages/aac_encoder.h"
#include "convert/audio/aac_encoder_core.h"
#include "convert/audio/alaw.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

// About 16 s of sound a segment. FAAC's frames depend on up to eight frames
// around them (fewer give clicks where segments join): each encoder gets
// twice that on either side.
constexpr std::size_t kDefaultSegmentFrames = 128;
constexpr std::int64_t kContextFrames = 16;
// Limits the jobs waiting or being encoded: with 4 workers AddAlaw waits once there are 8.
constexpr std::size_t kJobsPerWorker = 2;

std::atomic<void (*)(std::int64_t)> g_pBeforeEncode{nullptr};

} // namespace

// A segment's sound as A-law codes, decoded by the worker that encodes it,
// between the silence before the sound and after it that falls inside it.
struct CAudioEncoderPool::Job {
    std::size_t nSilenceBefore = 0;
    std::vector<unsigned char> codes;
    std::size_t nSilenceAfter = 0;
    std::int64_t nFirstFrame = 0; // of samples
    std::int64_t nKeepFrom = 0;
    std::int64_t nKeepTo = 0;     // exclusive; the last job keeps everything from nKeepFrom
    bool bLast = false;
    // Set under m_mutex after Encode has returned. Until then the worker writes nResult and
    // packets without the lock, so no other thread may read them.
    bool bDone = false;
    int nResult = kAacEncodeOk;
    std::vector<Packet> packets;
};

CAudioEncoderPool::CAudioEncoderPool(unsigned nWorkers, std::size_t nLeadingSilenceFrames)
    : m_nWorkers(std::max(1u, nWorkers)), m_nLeadingSilenceFrames(nLeadingSilenceFrames), m_nSegmentFrames(kDefaultSegmentFrames),
      m_nFailure(kAacEncodeOk)
{
}

CAudioEncoderPool::~CAudioEncoderPool()
{
    // Every worker is asked to stop before any is joined. m_workers is the last member, so its
    // threads are joined before the mutex and queues they use are destroyed.
    for (std::jthread& worker : m_workers)
        worker.request_stop();
    m_changed.notify_all();
}

int CAudioEncoderPool::Open()
{
    CAacEncoderCore probe;
    if (int nResult = probe.Open(CAacEncoderCore::Framing::kRaw); nResult != kAacEncodeOk)
        return nResult;
    m_nFrameSamples = probe.FrameSamples();
    m_decoderConfig = probe.DecoderConfig();
    m_nLeadingSamples = static_cast<std::int64_t>(m_nLeadingSilenceFrames * m_nFrameSamples);
    for (unsigned i = 0; i < m_nWorkers; ++i)
        m_workers.emplace_back([this](std::stop_token stop) { Work(stop); });
    return kAacEncodeOk;
}

bool CAudioEncoderPool::AddAlaw(const unsigned char* pCodes, std::size_t nCodes, std::stop_token stop)
{
    m_codes.insert(m_codes.end(), pCodes, pCodes + nCodes);
    m_nSamplesAdded += static_cast<std::int64_t>(nCodes);

    const std::int64_t nFrameSamples = static_cast<std::int64_t>(m_nFrameSamples);
    const auto nSegment = static_cast<std::int64_t>(m_nSegmentFrames);
    // A segment is cut once the context after it is there too. With 1024-sample frames, 128-frame
    // segments and no leading silence, the first needs (0 + 128 + 16) * 1024 = 147456 samples.
    while (m_nLeadingSamples + m_nSamplesAdded >= (m_nNextSegment + nSegment + kContextFrames) * nFrameSamples) {
        std::unique_lock lock(m_mutex);
        // Finished jobs whose packets are not taken yet don't count, so this wait does not depend
        // on the caller taking them.
        if (!m_changed.wait(lock, stop, [this] { return m_nUnfinished < kJobsPerWorker * m_nWorkers; }))
            return false;
        // Submit locks m_mutex itself, and the mutex is not recursive.
        lock.unlock();
        Submit(false);
    }
    return true;
}

// Hands the next segment (with its context) to the workers and drops the
// codes that no later segment needs. Positions count samples from the start
// of the leading silence; the sound's codes follow it.
void CAudioEncoderPool::Submit(bool bLast)
{
    const std::int64_t nFrameSamples = static_cast<std::int64_t>(m_nFrameSamples);
    auto job = std::make_shared<Job>();
    job->nKeepFrom = m_nNextSegment;
    job->nKeepTo = m_nNextSegment + static_cast<std::int64_t>(m_nSegmentFrames);
    job->bLast = bLast;
    job->nFirstFrame = std::max<std::int64_t>(0, m_nNextSegment - kContextFrames);
    const std::int64_t nSoundFrom = m_nLeadingSamples;
    const std::int64_t nSoundTo = m_nLeadingSamples + m_nSamplesAdded;
    const std::int64_t nFrom = job->nFirstFrame * nFrameSamples;
    const std::int64_t nTo = bLast ? nSoundTo + nFrameSamples : (job->nKeepTo + kContextFrames) * nFrameSamples;
    // Clamping both ends to the sound gives an empty range where the job's stretch lies wholly in
    // silence.
    const std::int64_t nCodesFrom = std::clamp(nFrom, nSoundFrom, nSoundTo);
    const std::int64_t nCodesTo = std::clamp(nTo, nSoundFrom, nSoundTo);
    job->nSilenceBefore = static_cast<std::size_t>(std::max<std::int64_t>(0, std::min(nTo, nSoundFrom) - nFrom));
    // m_codes begins at code m_nCodesDropped of the sound, so both positions are shifted by it.
    job->codes.assign(m_codes.begin() + (nCodesFrom - nSoundFrom - m_nCodesDropped),
                      m_codes.begin() + (nCodesTo - nSoundFrom - m_nCodesDropped));
    job->nSilenceAfter = static_cast<std::size_t>(std::max<std::int64_t>(0, nTo - std::max(nFrom, nSoundTo)));

    m_nNextSegment = job->nKeepTo;
    if (bLast) {
        m_codes = {};
    } else {
        // The next segment's leading context must stay: for a segment at frame 128, the codes from
        // frame 112 on are kept.
        const std::int64_t nNeededFrom = std::max<std::int64_t>(0, m_nNextSegment - kContextFrames) * nFrameSamples;
        const std::int64_t nDrop = std::clamp(nNeededFrom - nSoundFrom - m_nCodesDropped, std::int64_t{0},
                                              static_cast<std::int64_t>(m_codes.size()));
        m_codes.erase(m_codes.begin(), m_codes.begin() + nDrop);
        m_nCodesDropped += nDrop;
    }

    {
        const std::lock_guard lock(m_mutex);
        m_waiting.push_back(job);
        m_inOrder.push_back(job);
        ++m_nUnfinished;
    }
    m_changed.notify_all();
}

void CAudioEncoderPool::Encode(Job& job)
{
    // Keeps the encoder's frames that belong to the job's segment.
    class CSegmentSink : public CAacEncoderCore::IFrameSink {
    public:
        explicit CSegmentSink(Job& job) : m_job(job), m_nFrame(job.nFirstFrame) {}
        int OnAacFrame(const unsigned char* pData, std::size_t nBytes) override
        {
            // A job for frames 128 to 255 starts at 112, so its first 16 frames and those from 256
            // on are dropped.
            const std::int64_t nFrame = m_nFrame++;
            if (nFrame >= m_job.nKeepFrom && (m_job.bLast || nFrame < m_job.nKeepTo))
                m_job.packets.push_back(Packet{std::vector<std::uint8_t>(pData, pData + nBytes), nFrame});
            return kAacEncodeOk;
        }

    private:
        Job& m_job;
        std::int64_t m_nFrame;
    };

    std::vector<std::int16_t> samples(job.nSilenceBefore + job.codes.size() + job.nSilenceAfter, 0);
    DecodeALaw(samples.data() + job.nSilenceBefore, job.codes.data(), static_cast<int>(job.codes.size()));
    job.codes = {};
    CAacEncoderCore encoder;
    CSegmentSink sink(job);
    job.nResult = encoder.Open(CAacEncoderCore::Framing::kRaw);
    if (job.nResult == kAacEncodeOk)
        job.nResult = encoder.Add(samples.data(), samples.size(), sink);
    if (job.nResult == kAacEncodeOk)
        job.nResult = encoder.Finish(sink);
}

void CAudioEncoderPool::Work(std::stop_token stop)
{
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(m_mutex);
            // A stop ends the wait with the predicate's value, so a worker leaves only when
            // m_waiting is empty; jobs still queued are encoded first.
            if (!m_changed.wait(lock, stop, [this] { return !m_waiting.empty(); }))
                return;
            job = m_waiting.front();
            m_waiting.pop_front();
        }
        if (auto pHook = g_pBeforeEncode.load())
            pHook(job->nFirstFrame);
        Encode(*job);
        {
            const std::lock_guard lock(m_mutex);
            job->bDone = true;
            // The count falls for a failed job too, or AddAlaw could wait for ever.
            --m_nUnfinished;
            if (job->nResult != kAacEncodeOk && m_nFailure == kAacEncodeOk)
                m_nFailure = job->nResult;
        }
        m_changed.notify_all();
    }
}

void CAudioEncoderPool::TakeReady(std::vector<Packet>& packets)
{
    const std::lock_guard lock(m_mutex);
    // Stops at the first unfinished job to keep the packets in order: with jobs 1 and 3 done but
    // not 2, only 1 is taken.
    while (!m_inOrder.empty() && m_inOrder.front()->bDone) {
        std::vector<Packet>& done = m_inOrder.front()->packets;
        std::move(done.begin(), done.end(), std::back_inserter(packets));
        m_nTakenUntil = m_inOrder.front()->nKeepTo;
        m_bTakenAll = m_inOrder.front()->bLast;
        m_inOrder.pop_front();
    }
}

int CAudioEncoderPool::Finish(std::vector<Packet>& packets, std::stop_token stop)
{
    if (m_nSamplesAdded == 0)
        return Failure();
    Submit(true); // with a frame of silence after the sound
    for (;;) {
        TakeReady(packets);
        std::unique_lock lock(m_mutex);
        if (m_inOrder.empty() || m_nFailure != kAacEncodeOk)
            return m_nFailure;
        // The front stays valid during the wait because only TakeReady removes jobs, so one thread
        // at a time may take packets. A stop returns m_nFailure as it stands, which can be
        // kAacEncodeOk with packets still to come.
        if (!m_changed.wait(lock, stop, [this] { return m_inOrder.front()->bDone; }))
            return m_nFailure;
    }
}

int CAudioEncoderPool::Failure()
{
    const std::lock_guard lock(m_mutex);
    return m_nFailure;
}

int CAudioEncoderPool::TakeUntil(std::int64_t nFrames, std::vector<Packet>& packets, std::stop_token stop)
{
    for (;;) {
        TakeReady(packets);
        std::unique_lock lock(m_mutex);
        // Whole segments are taken: for 300 frames and 128-frame segments the loop goes on until
        // 384. An empty m_inOrder ends it as well, since no submitted job is left to wait for.
        if (m_bTakenAll || m_nTakenUntil >= nFrames || m_inOrder.empty() || m_nFailure != kAacEncodeOk)
            return m_nFailure;
        if (!m_changed.wait(lock, stop, [this] { return m_inOrder.front()->bDone; }))
            return m_nFailure;
    }
}

void CAudioEncoderPool::SetBeforeEncodeForTest(void (*pHook)(std::int64_t)) { g_pBeforeEncode = pHook; }
