/*
 * Runs posted tasks and audio events on one dispatch thread. Other threads queue tasks under a
 * mutex, while the audio side writes into a fixed ring of kRing events using only atomics; both
 * then release the wake_ semaphore. Each pass drains every audio event before taking one task, so
 * events wait behind at most one task. Stop lets all queued work run before the thread ends;
 * Abandon makes it end at its next check.
 */
#include "audio/SyncDispatcher.h"

namespace vu2::audio::detail {

std::shared_ptr<SyncDispatcher> SyncDispatcher::Start(AudioHandler onAudioEvent)
{
    std::shared_ptr<SyncDispatcher> dispatcher(new SyncDispatcher(std::move(onAudioEvent)));
    // The thread holds its own shared_ptr, so the dispatcher stays alive while Run is going even
    // if every other owner lets go.
    dispatcher->thread_ = std::thread([self = dispatcher] { self->Run(); });
    return dispatcher;
}

SyncDispatcher::~SyncDispatcher()
{
    // Only reached once the thread has let go of its reference: it has ended
    // or is ending on its own.
    if (thread_.joinable())
        thread_.detach();
}

void SyncDispatcher::Post(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.release();
}

// ringWrite_ is read and then stored without a lock, so only one thread at a time may post. When
// kRing events are unread the event is dropped and false returned instead of blocking; the release
// store makes the slot visible before the new count.
bool SyncDispatcher::PostFromAudio(const AudioEvent& event)
{
    const uint64_t w = ringWrite_.load(std::memory_order_relaxed);
    if (w - ringRead_.load(std::memory_order_acquire) >= kRing)
        return false;
    ring_[w % kRing] = event;
    ringWrite_.store(w + 1, std::memory_order_release);
    wake_.release();
    return true;
}

// ringRead_ is stored before the handler runs, which frees the slot for the producer during the
// call.
bool SyncDispatcher::DrainAudio()
{
    bool any = false;
    uint64_t r = ringRead_.load(std::memory_order_relaxed);
    while (r != ringWrite_.load(std::memory_order_acquire)) {
        const AudioEvent event = ring_[r % kRing];
        ringRead_.store(++r, std::memory_order_release);
        onAudioEvent_(event);
        any = true;
    }
    return any;
}

void SyncDispatcher::Run()
{
    for (;;) {
        // The inner loop keeps making passes while anything ran, so extra releases for work
        // already done cost only empty passes.
        wake_.acquire();
        for (;;) {
            bool ran = DrainAudio();
            std::function<void()> task;
            {
                std::lock_guard lock(mutex_);
                if (abandon_)
                    return;
                if (!tasks_.empty()) {
                    task = std::move(tasks_.front());
                    tasks_.pop_front();
                } else if (!ran && stop_) {
                    return;
                }
            }
            if (task) {
                task();
                ran = true;
            }
            if (!ran)
                break;
        }
    }
}

void SyncDispatcher::Stop()
{
    {
        std::lock_guard lock(mutex_);
        // A later Stop returns here once the thread has been joined or detached.
        if (stop_ && !thread_.joinable())
            return;
        stop_ = true;
    }
    wake_.release();
    if (!thread_.joinable())
        return;
    // A thread cannot join itself, so a Stop called from a task is answered with detach; the
    // thread ends on its own after that task.
    if (OnDispatchThread())
        thread_.detach();
    else
        thread_.join();
}

// The thread leaves at its next check even with work queued; a task already running finishes
// first.
void SyncDispatcher::Abandon()
{
    {
        std::lock_guard lock(mutex_);
        abandon_ = true;
        stop_ = true;
    }
    wake_.release();
    if (thread_.joinable()) {
        if (OnDispatchThread())
            thread_.detach();
        else
            thread_.join();
    }
}

} // namespace vu2::audio::detail
