#pragma once
// The output device: SDL2 audio in 32-bit float stereo, and the mixer that
// runs in SDL's callback thread.
//
// The callback only reads the channels' rings and atomics (Channel::Mix); it
// never locks, allocates, waits or calls into the decoders. Control threads
// hand channels to it through a fixed table of atomic slots; taking a channel
// out, or touching what the callback reads, is followed by Quiesce(), which
// waits (on the control thread) until a callback that may have seen the old
// state has returned. Callbacks take microseconds, so that wait is short.
#include "audio/AudioLibrary.h"

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace vu2::audio::detail {

class Channel;
class SyncDispatcher;

class Device {
public:
    static constexpr size_t kSlots = 256;

    // Opens the default device; nullptr with *error kErrorDriver (no audio
    // driver) or kErrorDevice (no device could be opened).
    static std::unique_ptr<Device> Open(uint32_t rate, SyncDispatcher* events, int* error);
    ~Device();

    uint32_t Rate() const { return m_rate; }
    uint32_t BufferFrames() const { return m_bufferFrames; }

    bool Attach(Channel* channel);
    void Detach(Channel* channel);
    void Quiesce();

    // Frames the callback has been asked for since the device opened.
    uint64_t FramesOut() const { return m_framesOut.load(std::memory_order_relaxed); }

private:
    Device() = default;
    static void SDLCALL Callback(void* user, Uint8* stream, int len);
    void Mix(float* out, size_t frames);

    SDL_AudioDeviceID m_id = 0;
    uint32_t m_rate = 0;
    uint32_t m_bufferFrames = 0;
    SyncDispatcher* m_events = nullptr;
    std::atomic<Channel*> m_slots[kSlots] = {};
    std::atomic<size_t> m_slotsUsed{0}; // one past the highest slot ever used
    std::vector<float> m_scratch; // stereo frames, sized at open
    std::atomic<uint64_t> m_entered{0};
    std::atomic<uint64_t> m_left{0};
    std::atomic<uint64_t> m_framesOut{0};
};

} // namespace vu2::audio::detail
