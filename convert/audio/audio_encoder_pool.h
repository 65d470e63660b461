#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

// Encodes the recording's sound to raw AAC frames on worker threads while
// the recording is read; the workers also decode the A-law codes. The sound
// is cut into segments that are encoded independently and in parallel; each
// encoder also gets a few frames of the sound before and after its segment,
// and only the segment's frames are kept, so that frames at the joins come
// out as one encoder would give them.
// Each segment opens an encoder of several megabytes and closes it again;
// whether that memory goes back to the system at each segment is the
// program's choice of allocator settings (glibc: a fixed mmap threshold).
class CAudioEncoderPool {
public:
    struct Packet {
        std::vector<std::uint8_t> data;
        std::int64_t nFrame = 0; // frames of FrameSamples() from the start of the sound
    };

    // nLeadingSilenceFrames frames of silence go in front of the sound; one
    // frame of silence after it, so that the encoder's delay cuts nothing off.
    CAudioEncoderPool(unsigned nWorkers, std::size_t nLeadingSilenceFrames);
    ~CAudioEncoderPool();
    CAudioEncoderPool(const CAudioEncoderPool&) = delete;
    CAudioEncoderPool& operator=(const CAudioEncoderPool&) = delete;

    // Opens one encoder to learn its frame size and decoder configuration and
    // starts the workers. kAacEncodeOk or the encoder's failure.
    int Open();
    const std::vector<std::uint8_t>& DecoderConfig() const { return m_decoderConfig; }
    std::size_t FrameSamples() const { return m_nFrameSamples; }

    // Adds A-law codes. Waits while the workers are busy; false when the stop
    // token ends the wait.
    bool AddAlaw(const unsigned char* pCodes, std::size_t nCodes, std::stop_token stop);
    // The packets of the segments finished so far, in order; never waits.
    void TakeReady(std::vector<Packet>& packets);
    // Ends the sound and waits for every segment; their packets are added to
    // packets (none when no sound was added). kAacEncodeOk or the first
    // failure of an encoder.
    int Finish(std::vector<Packet>& packets, std::stop_token stop);
    // The first failure of an encoder so far, kAacEncodeOk while none.
    int Failure();
    // The packets of frames below this one come without more sound being
    // added: those of the segments handed to the workers. It grows only as
    // sound is added, whatever the workers' pace.
    std::int64_t FramesPromised() const { return m_nNextSegment; }
    // Takes the packets finished so far, waiting until those of every frame
    // below nFrames (<= FramesPromised()) are among them. kAacEncodeOk or
    // the first failure of an encoder (also when the stop token ends the wait).
    int TakeUntil(std::int64_t nFrames, std::vector<Packet>& packets, std::stop_token stop);
    // Tests: called by each worker before it encodes a segment (to slow
    // some down); null for none.
    static void SetBeforeEncodeForTest(void (*pHook)(std::int64_t nFirstFrame));
    std::int64_t SamplesAdded() const { return m_nSamplesAdded; }

    // Segment geometry, in frames; tests use small segments.
    void SetSegmentFrames(std::size_t nFrames) { m_nSegmentFrames = nFrames; }

private:
    struct Job;
    void Submit(bool bLast);
    void Work(std::stop_token stop);
    static void Encode(Job& job);

    unsigned m_nWorkers;
    std::size_t m_nLeadingSilenceFrames;
    std::size_t m_nFrameSamples = 0;
    std::size_t m_nSegmentFrames;
    std::vector<std::uint8_t> m_decoderConfig;

    // The A-law codes that a segment still needs (the workers decode them),
    // from the code m_nCodesDropped of the sound on.
    std::vector<unsigned char> m_codes;
    std::int64_t m_nCodesDropped = 0;
    std::int64_t m_nLeadingSamples = 0; // of silence in front of the sound
    std::int64_t m_nNextSegment = 0; // first frame of the next segment
    std::int64_t m_nSamplesAdded = 0;

    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<std::shared_ptr<Job>> m_waiting;  // not yet taken by a worker
    std::deque<std::shared_ptr<Job>> m_inOrder;  // every job whose packets are not taken yet
    std::size_t m_nUnfinished = 0;
    std::int64_t m_nTakenUntil = 0; // the frames of the jobs taken
    bool m_bTakenAll = false;
    int m_nFailure;
    std::vector<std::jthread> m_workers;
};
