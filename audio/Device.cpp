/*
 * Opens one SDL output device in float stereo at the requested rate and mixes every attached
 * Channel into it from SDL's callback. Channels sit in a fixed array of atomic slots that control
 * threads fill and clear. The entered and left counters let Quiesce wait until no callback can
 * still be using a removed or reset channel. Playback is unpaused before Open returns.
 */
#include "audio/Device.h"

#include "audio/Channel.h"

#include <algorithm>
#include <thread>

namespace vu2::audio::detail {

namespace {

// About 20 ms a callback: SDL wants a power of two.
Uint16 BufferFramesFor(uint32_t rate)
{
    Uint16 frames = 256;
    // At 44100 Hz the target is 882 frames, so the size doubles 256, 512, 1024 and stops at 1024,
    // about 23 ms. The size is capped at 8192.
    while (frames < rate / 50 && frames < 8192)
        frames = static_cast<Uint16>(frames * 2);
    return frames;
}

} // namespace

std::unique_ptr<Device> Device::Open(uint32_t rate, SyncDispatcher* events, int* error)
{
    // Keeps SDL from installing its own handlers for interrupt and terminate signals.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        *error = kErrorDriver;
        return nullptr;
    }
    std::unique_ptr<Device> device(new Device);
    device->events_ = events;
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
    device->id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device->id_ == 0) {
        // Balances the subsystem init when opening fails; on success the destructor does it.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        *error = kErrorDevice;
        return nullptr;
    }
    device->rate_ = rate;
    device->bufferFrames_ = have.samples;
    // At least 1024 frames. The callback mixes larger requests in chunks of this size.
    device->scratch_.resize(2 * std::max<size_t>(have.samples, 1024));
    SDL_PauseAudioDevice(device->id_, 0);
    *error = kOk;
    return device;
}

Device::~Device()
{
    if (id_ != 0)
        SDL_CloseAudioDevice(id_); // waits for the callback thread
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool Device::Attach(Channel* channel)
{
    for (size_t i = 0; i < kSlots; ++i) {
        if (slots_[i].load() == nullptr) {
            slots_[i].store(channel);
            // slotsUsed_ is a high-water mark that only grows, and Mix scans slots up to it.
            // Detach never lowers it.
            if (slotsUsed_.load() < i + 1)
                slotsUsed_.store(i + 1);
            return true;
        }
    }
    return false;
}

void Device::Detach(Channel* channel)
{
    for (size_t i = 0; i < kSlots; ++i) {
        if (slots_[i].load() == channel) {
            slots_[i].store(nullptr);
            // After Quiesce, no callback still holds the pointer, so the caller may reset or free
            // the channel.
            Quiesce();
            return;
        }
    }
}

void Device::Quiesce()
{
    // Control side stores (seq_cst) come before this load; a callback that
    // entered after it sees them, one that entered before is waited for.
    const uint64_t entered = entered_.load();
    while (left_.load(std::memory_order_acquire) < entered)
        std::this_thread::yield();
}

void SDLCALL Device::Callback(void* user, Uint8* stream, int len)
{
    auto* device = static_cast<Device*>(user);
    device->entered_.fetch_add(1);
    auto* out = reinterpret_cast<float*>(stream);
    const size_t frames = static_cast<size_t>(len) / (2 * sizeof(float));
    // Zeroed first because Channel::Mix adds into the buffer and channels that are not playing add
    // nothing.
    std::fill(out, out + 2 * frames, 0.0f);
    const size_t chunk = device->scratch_.size() / 2;
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(chunk, frames - done);
        device->Mix(out + 2 * done, n);
        done += n;
    }
    device->framesOut_.fetch_add(frames, std::memory_order_relaxed);
    // Released only after all mixing is done, so once Quiesce sees this count, the work of every
    // callback it waited for is complete.
    device->left_.fetch_add(1, std::memory_order_release);
}

void Device::Mix(float* out, size_t frames)
{
    const size_t used = slotsUsed_.load();
    for (size_t i = 0; i < used; ++i)
        if (Channel* channel = slots_[i].load())
            channel->Mix(out, frames, scratch_.data(), events_);
}

} // namespace vu2::audio::detail
