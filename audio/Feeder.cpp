#include "audio/Feeder.h"

#include "audio/Channel.h"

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
    thread_ = std::thread([this] { Run(); });
}

Feeder::~Feeder()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cv_.notify_one();
    thread_.join();
}

void Feeder::Add(std::shared_ptr<Channel> channel)
{
    {
        std::lock_guard lock(mutex_);
        channels_.push_back(std::move(channel));
    }
    Wake();
}

void Feeder::Remove(const Channel* channel)
{
    {
        std::lock_guard lock(mutex_);
        std::erase_if(channels_, [&](const auto& c) { return c.get() == channel; });
    }
    // A pass in progress may still hold it; the next one will not.
    std::lock_guard pass(passMutex_);
}

void Feeder::Wake()
{
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    cv_.notify_one();
}

void Feeder::Run()
{
    std::vector<std::shared_ptr<Channel>> pass;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            cv_.wait_for(lock, kPassInterval, [&] { return stop_ || woken_; });
            if (stop_)
                return;
            woken_ = false;
        }
        // The list is read with the pass lock held, so a Remove either comes
        // before it (and the channel is not in this pass) or waits for the pass.
        std::lock_guard busy(passMutex_);
        {
            std::lock_guard lock(mutex_);
            pass = channels_;
        }
        for (const auto& channel : pass)
            channel->TryFill(kFramesPerPass);
        pass.clear();
    }
}

} // namespace vu2::audio::detail
