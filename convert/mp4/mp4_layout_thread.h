#pragma once
#include "convert/audio/sound_packets.h"
#include "convert/mp4/mp4_interleaver.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

// The MP4 file's layout made on a thread of its own: the interleaver's work
// (its waits for the encoders' packets, the samples' way into the file)
// overlaps the reading of the recording. Every call is queued in the order
// made, with the sound's progress at that moment, and the interleaver works
// them off in that order with that progress: the layout is the one it makes
// when called on the reading thread, however the threads run.
//
// The first failure of the interleaver ends the work: the calls after it
// are dropped and report it. Drain waits until the queue is worked off (or
// dropped), after which the interleaver, the sound and the file may be used
// on the calling thread again. At most nMaxWaitingBytes of video wait in
// the queue: AddVideo waits beyond them.
class CMp4LayoutThread {
public:
    CMp4LayoutThread(CMp4Interleaver& interleaver, CSoundPackets& sound, std::size_t nMaxWaitingBytes);
    // Drops what waits, after the call being worked on.
    ~CMp4LayoutThread();
    CMp4LayoutThread(const CMp4LayoutThread&) = delete;
    CMp4LayoutThread& operator=(const CMp4LayoutThread&) = delete;

    // 0, or the interleaver's first failure.
    int AddVideo(HeldVideoSample sample, const SoundProgress& progress);
    // Queued only when the progress differs from the last call's (the
    // interleaver has done all it can with that one).
    int Advance(const SoundProgress& progress);
    int Drain();

private:
    struct Call {
        std::optional<HeldVideoSample> sample;
        SoundProgress progress;
    };

    int Queue(Call call);
    void Work(std::stop_token stop);
    int Perform(Call& call);

    CMp4Interleaver& m_interleaver;
    CSoundPackets& m_sound;
    const std::size_t m_nMaxWaitingBytes;
    std::optional<SoundProgress> m_lastProgress; // of the last call queued
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<Call> m_calls;
    std::size_t m_nWaitingBytes = 0;
    bool m_bBusy = false;        // working on calls taken from the queue
    bool m_bWorkerWaits = false; // for calls
    bool m_bCallerWaits = false; // for room, or for the queue to be worked off
    int m_nError = 0;
    std::jthread m_thread; // last: it starts once the members above exist
};
