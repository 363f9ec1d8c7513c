#pragma once
// One stream or module: its decoder, the ring of decoded frames between the
// decoder thread and the audio callback, and the state the three sides share.
//
// Who touches what:
//  - control threads (library calls, under the library's lock): state,
//    volume, pan, equaliser bands, Reposition;
//  - the decoder thread and control threads, under DecodeMutex(): the decoder
//    and the ring's writing end (Fill);
//  - the audio callback (Mix): the ring's reading end, the resampler and
//    filter state, the histories behind levels and spectra. It reads shared
//    values through atomics only and never blocks.
#include "audio/AudioLibrary.h"
#include "audio/Decoder.h"
#include "audio/FrameRing.h"
#include "audio/PeakEq.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace vu2::audio::detail {

static_assert(std::atomic<float>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free
                  && std::atomic<uint8_t>::is_always_lock_free,
              "the audio callback may only use atomics that never lock");

class Device;
class SyncDispatcher;

class Channel {
public:
    enum State : uint8_t { kStopped, kPlaying, kPaused, kEnded };
    static constexpr size_t kMaxEqBands = 32;
    static constexpr size_t kHistoryFrames = 2048; // of output, for levels and spectra

    Channel(Handle handle, std::unique_ptr<Decoder> decoder, uint32_t flags, uint32_t outRate);

    Handle Id() const { return handle_; }
    const StreamFormat& Format() const { return format_; }
    uint32_t Flags() const { return flags_; }
    // Positions and lengths are bytes of the stream's own sample format:
    // 4 bytes a sample with kSampleFloat, else 2.
    uint32_t BytesPerFrame() const { return format_.channels * ((flags_ & kSampleFloat) ? 4u : 2u); }
    bool Seekable() const { return format_.frames != kUnknownFrames; }

    // Decoding into the ring, at most `budget` frames; returns the frames added.
    std::mutex& DecodeMutex() { return decodeMutex_; }
    size_t FillLocked(size_t budget);
    size_t TryFill(size_t budget); // skips when a control thread holds the decoder
    bool DecodeFinished() const { return decodeEnded_.load(std::memory_order_acquire); }

    State GetState() const { return static_cast<State>(state_.load()); }
    void SetState(State s) { state_.store(s); }
    uint32_t Generation() const { return generation_.load(); }
    void NextGeneration() { generation_.fetch_add(1); }

    // Frames handed to the output since the start (or the last Reposition).
    uint64_t Position() const { return consumed_.load(std::memory_order_acquire); }
    // Empties the ring and moves the decoder; the position becomes the frame
    // the decoder reached. The state is kept, except that an ended stream
    // becomes stopped. False when the decoder cannot seek.
    bool Reposition(uint64_t frame, Device& device);

    void SetVolume(float v) { volume_.store(v, std::memory_order_relaxed); }
    void SetPan(float p) { pan_.store(p, std::memory_order_relaxed); }
    float Volume() const { return volume_.load(std::memory_order_relaxed); }
    float Pan() const { return pan_.load(std::memory_order_relaxed); }
    // One writer at a time (the library's lock). `mask`: bit n for channel n.
    void SetEqBand(size_t slot, const BiquadCoefs& coefs, uint32_t mask);

    // Peaks of the last 20 ms heard, 0..32768 each: low 16 bits left, high right.
    uint32_t Level() const;
    // The last 512 frames heard as mono, oldest first (zeros before the start).
    void RecentMono(float* out512) const;

    // The audio callback: adds up to `frames` stereo frames into `out`, using
    // `scratch` (2 * frames floats). Posts the end event once the last frame is out.
    void Mix(float* out, size_t frames, float* scratch, SyncDispatcher* events);

private:
    void ResetMixState(); // with the callback out of the way
    void LoadEq();

    const Handle handle_;
    const uint32_t flags_;
    const uint32_t outRate_;
    const StreamFormat format_;

    std::mutex decodeMutex_;
    std::unique_ptr<Decoder> decoder_;
    std::vector<float> decodeBuffer_;
    FrameRing ring_;
    std::atomic<bool> decodeEnded_{false};

    std::atomic<uint8_t> state_{kStopped};
    std::atomic<uint32_t> generation_{0};
    std::atomic<uint64_t> consumed_{0};
    std::atomic<float> volume_{1.0f};
    std::atomic<float> pan_{0.0f};

    // Equaliser bands, published to the callback with a sequence lock: odd
    // while being written; the callback keeps its last good copy meanwhile.
    struct SharedBand {
        std::atomic<float> c[5];
        std::atomic<uint32_t> mask{0};
    };
    std::atomic<uint32_t> eqSeq_{0};
    std::atomic<uint32_t> eqCount_{0};
    SharedBand eqShared_[kMaxEqBands];

    // Callback-only state.
    struct LiveBand {
        BiquadCoefs c;
        uint32_t mask = 0;
        BiquadState state[2];
    };
    LiveBand eq_[kMaxEqBands];
    uint32_t eqLive_ = 0;
    uint32_t eqSeen_ = 0;
    const bool resample_;
    const double step_;   // source frames per output frame
    double frac_ = 0;
    uint32_t need_ = 2;   // source frames to take before the next output frame
    float a_[2] = {}, b_[2] = {};

    std::atomic<float> historyL_[kHistoryFrames];
    std::atomic<float> historyR_[kHistoryFrames];
    std::atomic<uint64_t> historyWritten_{0};
};

} // namespace vu2::audio::detail
