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

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::shared_ptr<Channel>> m_channels;
    bool m_stop = false;
    bool m_woken = false;
    std::mutex m_passMutex; // held for a whole pass
    std::thread m_thread;
};

} // namespace vu2::audio::detail
