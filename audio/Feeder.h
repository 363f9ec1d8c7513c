#pragma once
// The decoder thread: keeps every channel's ring topped up, a bounded amount
// per channel and pass, so one slow stream cannot starve the others. A
// network stream with no bytes yet simply adds nothing this pass.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vu2::audio::detail {

class Channel;

class Feeder {
public:
    Feeder();
    ~Feeder();

    void Add(std::shared_ptr<Channel> channel);
    // When this returns the thread holds no reference to the channel and
    // will not touch it again.
    void Remove(const Channel* channel);
    void Wake();

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::shared_ptr<Channel>> channels_;
    bool stop_ = false;
    bool woken_ = false;
    std::mutex passMutex_; // held for a whole pass
    std::thread thread_;
};

} // namespace vu2::audio::detail
