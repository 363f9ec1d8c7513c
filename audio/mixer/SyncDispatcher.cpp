/*
 * Runs one thread that drains audio events from a single-producer ring and tasks from a locked
 * deque. It wakes on a counting semaphore that both post paths release. Start gives the thread a
 * shared_ptr to the dispatcher, so the object lives until Run returns. Stop and Abandon set flags
 * under the mutex and release the semaphore, and Run checks those flags after each drain.
 */
#include "audio/mixer/SyncDispatcher.h"

namespace vu2::audio::detail {

std::shared_ptr<SyncDispatcher> SyncDispatcher::Start(AudioHandler onAudioEvent)
{
    std::shared_ptr<SyncDispatcher> dispatcher(new SyncDispatcher(std::move(onAudioEvent)));
    dispatcher->m_thread = std::thread([self = dispatcher] { self->Run(); });
    return dispatcher;
}

SyncDispatcher::~SyncDispatcher()
{
    // Only reached once the thread has let go of its reference: it has ended
    // or is ending on its own.
    if (m_thread.joinable())
        m_thread.detach();
}

void SyncDispatcher::Post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.release();
}

bool SyncDispatcher::PostFromAudio(const AudioEvent& event)
{
    const uint64_t w = m_ringWrite.load(std::memory_order_relaxed);
    // Both indexes only grow, so their difference is the number of unread slots; with kRing 1024,
    // a difference of 1024 means full. The acquire pairs with the reader's release, so a slot is
    // reused only after it was read.
    if (w - m_ringRead.load(std::memory_order_acquire) >= kRing)
        return false;
    m_ring[w % kRing] = event;
    m_ringWrite.store(w + 1, std::memory_order_release);
    m_wake.release();
    return true;
}

bool SyncDispatcher::DrainAudio()
{
    bool any = false;
    uint64_t r = m_ringRead.load(std::memory_order_relaxed);
    while (r != m_ringWrite.load(std::memory_order_acquire)) {
        const AudioEvent event = m_ring[r % kRing];
        // The read index is published before the handler runs, which frees the slot for the audio
        // thread even while a handler is slow.
        m_ringRead.store(++r, std::memory_order_release);
        m_onAudioEvent(event);
        any = true;
    }
    return any;
}

void SyncDispatcher::Run()
{
    for (;;) {
        m_wake.acquire();
        for (;;) {
            bool ran = DrainAudio();
            std::function<void()> task;
            {
                std::lock_guard lock(m_mutex);
                if (m_abandon)
                    return;
                if (!m_tasks.empty()) {
                    task = std::move(m_tasks.front());
                    m_tasks.pop_front();
                } else if (!ran && m_stop) {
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
        std::lock_guard lock(m_mutex);
        if (m_stop && !m_thread.joinable())
            return;
        m_stop = true;
    }
    m_wake.release();
    if (!m_thread.joinable())
        return;
    if (OnDispatchThread())
        m_thread.detach();
    else
        m_thread.join();
}

void SyncDispatcher::Abandon()
{
    {
        std::lock_guard lock(m_mutex);
        m_abandon = true;
        m_stop = true;
    }
    m_wake.release();
    if (m_thread.joinable()) {
        if (OnDispatchThread())
            m_thread.detach();
        else
            m_thread.join();
    }
}

} // namespace vu2::audio::detail
