#pragma once
// Shared by the audio layer's tests: a running library on SDL's dummy driver
// and a recorder for sync procedures.
#include "audio/AudioLibrary.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vu2::audio::test {

using vu2::test::WaitFor;

// Counts the calls of a sync procedure and where they ran.
struct SyncRecorder {
    std::atomic<int> calls{0};
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    std::vector<Handle> channels;

    static void Proc(Handle, Handle channel, uint32_t, void* user)
    {
        auto* self = static_cast<SyncRecorder*>(user);
        {
            std::lock_guard lock(self->mutex);
            self->threads.push_back(std::this_thread::get_id());
            self->channels.push_back(channel);
        }
        self->calls.fetch_add(1);
    }
    std::thread::id LastThread()
    {
        std::lock_guard lock(mutex);
        return threads.empty() ? std::thread::id{} : threads.back();
    }
};

class LayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 0); // CTest sets it; a direct run may not
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    }
    void TearDown() override { BASS_Free(); }

    // Memory streams read their block while they exist, and sync procedures
    // may run until BASS_Free has returned: blocks and procedure data kept
    // here outlive every stream of the test, even one that fails half-way.
    const std::vector<uint8_t>& Keep(std::vector<uint8_t> bytes)
    {
        m_kept.push_back(std::move(bytes));
        return m_kept.back();
    }
    template <typename T> T& Own()
    {
        auto object = std::make_shared<T>();
        m_owned.push_back(object);
        return *object;
    }

private:
    std::deque<std::vector<uint8_t>> m_kept;
    std::deque<std::shared_ptr<void>> m_owned;
};

} // namespace vu2::audio::test
