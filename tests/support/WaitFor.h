#pragma once
// Waiting in tests for what another thread (the audio device, the
// dispatcher) does in its own time.
#include <chrono>
#include <thread>

namespace vu2::test {

// Polls `done` until it holds or `limit` passes. The dummy audio driver runs
// on a real-time clock and notifications have no deadline of their own, so
// the limit only keeps a broken build from hanging; callers assert the result,
// never a duration.
template <typename Pred> bool WaitFor(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace vu2::test
