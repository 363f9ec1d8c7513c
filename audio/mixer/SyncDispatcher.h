#pragma once
// The library's one notification thread. Every sync procedure runs here, in
// the order the events were raised: never on the audio thread, never on the
// caller's. Events come from two sides:
//  - control threads (free, position set, network titles) post tasks through
//    a locked queue;
//  - the audio callback posts fixed-size events through a lock-free ring and
//    wakes the thread with a semaphore release (an atomic add and a futex
//    wake: no lock, no allocation).
#include "audio/AudioLibrary.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>

namespace vu2::audio::detail {

struct AudioEvent {
    Handle channel = 0;
    uint32_t type = 0; // a kSync* value
    uint32_t generation = 0;
};

class SyncDispatcher : public std::enable_shared_from_this<SyncDispatcher> {
public:
    using AudioHandler = std::function<void(const AudioEvent&)>;

    // The thread keeps the dispatcher alive until it ends, so Stop may be
    // called from a sync procedure and the owner may let go at once.
    static std::shared_ptr<SyncDispatcher> Start(AudioHandler onAudioEvent);
    ~SyncDispatcher();

    // Any thread except the audio thread.
    void Post(std::function<void()> task);
    // The audio thread only. False when the ring is full (the event is lost;
    // the ring holds far more than one callback can raise).
    bool PostFromAudio(const AudioEvent& event);

    bool OnDispatchThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

    // Runs what is queued, then ends the thread. Called on the dispatch
    // thread itself (a sync procedure freeing the library), the thread is left
    // to finish on its own.
    void Stop();
    // Ends the thread without running what is queued (process exit).
    void Abandon();

private:
    static constexpr size_t kRing = 1024;

    explicit SyncDispatcher(AudioHandler onAudioEvent)
        : m_onAudioEvent(std::move(onAudioEvent))
    {
    }

    void Run();
    bool DrainAudio();

    AudioHandler m_onAudioEvent;
    AudioEvent m_ring[kRing];
    std::atomic<uint64_t> m_ringWrite{0};
    std::atomic<uint64_t> m_ringRead{0};
    std::counting_semaphore<> m_wake{0};

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
    bool m_stop = false;
    bool m_abandon = false;
    std::thread m_thread;
};

} // namespace vu2::audio::detail
