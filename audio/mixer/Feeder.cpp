#include "audio/mixer/Feeder.h"

#include "audio/mixer/Channel.h"

#include <algorithm>
#include <chrono>

namespace vu2::audio::detail {

namespace {

// A pass every 20 ms against rings of half a second: plenty of margin, and
// a thread that sleeps nearly all the time.
constexpr auto kPassInterval = std::chrono::milliseconds(20);
constexpr size_t kFramesPerPass = 16384;

} // namespace

Feeder::Feeder()
{
    m_thread = std::thread([this] { Run(); });
}

Feeder::~Feeder()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_one();
    m_thread.join();
}

void Feeder::Add(std::shared_ptr<Channel> channel)
{
    {
        std::lock_guard lock(m_mutex);
        m_channels.push_back(std::move(channel));
    }
    Wake();
}

void Feeder::Remove(const Channel* channel)
{
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_channels, [&](const auto& c) { return c.get() == channel; });
    }
    // A pass in progress may still hold it; the next one will not.
    std::lock_guard pass(m_passMutex);
}

void Feeder::Wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_cv.notify_one();
}

void Feeder::Run()
{
    std::vector<std::shared_ptr<Channel>> pass;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait_for(lock, kPassInterval, [&] { return m_stop || m_woken; });
            if (m_stop)
                return;
            m_woken = false;
        }
        // The list is read with the pass lock held, so a Remove either comes
        // before it (and the channel is not in this pass) or waits for the pass.
        std::lock_guard busy(m_passMutex);
        {
            std::lock_guard lock(m_mutex);
            pass = m_channels;
        }
        for (const auto& channel : pass)
            channel->TryFill(kFramesPerPass);
        pass.clear();
    }
}

} // namespace vu2::audio::detail
