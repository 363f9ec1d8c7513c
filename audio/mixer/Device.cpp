/*
 * Opens the default SDL2 device as float stereo at a fixed rate and, on SDL's callback thread,
 * mixes attached channels into it. Control threads put channels into atomic slots with Attach and
 * take them out with Detach, which waits through Quiesce. Quiesce compares a count of callbacks
 * entered with a count of callbacks returned. Each callback zeroes the buffer and has every
 * attached channel add into it, in chunks no larger than the scratch buffer.
 */
#include "audio/mixer/Device.h"

#include "audio/mixer/Channel.h"

#include <algorithm>
#include <thread>

namespace vu2::audio::detail {

namespace {

// About 20 ms a callback: SDL wants a power of two.
Uint16 BufferFramesFor(uint32_t rate)
{
    // Doubles from 256 until the buffer covers rate / 50 or reaches 8192; 44100 / 50 = 882 gives
    // 1024 frames.
    Uint16 frames = 256;
    while (frames < rate / 50 && frames < 8192)
        frames = static_cast<Uint16>(frames * 2);
    return frames;
}

} // namespace

std::unique_ptr<Device> Device::Open(uint32_t rate, SyncDispatcher* events, int* error)
{
    // Set before the subsystem starts, so SDL installs no signal handlers of its own.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        *error = kErrorDriver;
        return nullptr;
    }
    std::unique_ptr<Device> device(new Device);
    device->m_events = events;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = BufferFramesFor(rate);
    want.callback = &Device::Callback;
    want.userdata = device.get();
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware takes, and the
    // mixer can count on float stereo at `rate`.
    device->m_id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device->m_id == 0) {
        // Balances the successful SDL_InitSubSystem above.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        *error = kErrorDevice;
        return nullptr;
    }
    device->m_rate = rate;
    device->m_bufferFrames = have.samples;
    // Scratch holds at least 1024 frames; larger requests are split into chunks by the callback.
    device->m_scratch.resize(2 * std::max<size_t>(have.samples, 1024));
    SDL_PauseAudioDevice(device->m_id, 0);
    *error = kOk;
    return device;
}

Device::~Device()
{
    if (m_id != 0)
        SDL_CloseAudioDevice(m_id); // waits for the callback thread
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Takes the first empty slot; m_slotsUsed only grows, so Mix scans up to the highest slot ever
// used. False when all kSlots are taken.
bool Device::Attach(Channel* channel)
{
    for (size_t i = 0; i < kSlots; ++i) {
        if (m_slots[i].load() == nullptr) {
            m_slots[i].store(channel);
            if (m_slotsUsed.load() < i + 1)
                m_slotsUsed.store(i + 1);
            return true;
        }
    }
    return false;
}

// Once Quiesce returns, no callback still holds the pointer; a channel that is not attached is
// ignored.
void Device::Detach(Channel* channel)
{
    for (size_t i = 0; i < kSlots; ++i) {
        if (m_slots[i].load() == channel) {
            m_slots[i].store(nullptr);
            Quiesce();
            return;
        }
    }
}

void Device::Quiesce()
{
    // Control side stores (seq_cst) come before this load; a callback that
    // entered after it sees them, one that entered before is waited for.
    const uint64_t entered = m_entered.load();
    while (m_left.load(std::memory_order_acquire) < entered)
        std::this_thread::yield();
}

void SDLCALL Device::Callback(void* user, Uint8* stream, int len)
{
    auto* device = static_cast<Device*>(user);
    // This seq_cst increment happens before the slots are read, which is what Quiesce's load pairs
    // with.
    device->m_entered.fetch_add(1);
    auto* out = reinterpret_cast<float*>(stream);
    // `len` is in bytes of 8-byte stereo float frames, e.g. 8192 bytes is 1024 frames.
    const size_t frames = static_cast<size_t>(len) / (2 * sizeof(float));
    std::fill(out, out + 2 * frames, 0.0f);
    const size_t chunk = device->m_scratch.size() / 2;
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(chunk, frames - done);
        device->Mix(out + 2 * done, n);
        done += n;
    }
    device->m_framesOut.fetch_add(frames, std::memory_order_relaxed);
    // Release order makes every read of the channels in this callback happen before a Quiesce that
    // sees this count.
    device->m_left.fetch_add(1, std::memory_order_release);
}

void Device::Mix(float* out, size_t frames)
{
    // Empty slots below m_slotsUsed are skipped.
    const size_t used = m_slotsUsed.load();
    for (size_t i = 0; i < used; ++i)
        if (Channel* channel = m_slots[i].load())
            channel->Mix(out, frames, m_scratch.data(), m_events);
}

} // namespace vu2::audio::detail
