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
#include "audio/decoders/Decoder.h"
#include "audio/mixer/FrameRing.h"
#include "audio/mixer/PeakEq.h"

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

    Handle Id() const { return m_handle; }
    const StreamFormat& Format() const { return m_format; }
    uint32_t Flags() const { return m_flags; }
    // Positions and lengths are bytes of the stream's own sample format:
    // 4 bytes a sample with kSampleFloat, else 2.
    uint32_t BytesPerFrame() const { return m_format.channels * ((m_flags & kSampleFloat) ? 4u : 2u); }
    bool Seekable() const { return m_format.frames != kUnknownFrames; }

    // Decoding into the ring, at most `budget` frames; returns the frames added.
    std::mutex& DecodeMutex() { return m_decodeMutex; }
    size_t FillLocked(size_t budget);
    size_t TryFill(size_t budget); // skips when a control thread holds the decoder
    bool DecodeFinished() const { return m_decodeEnded.load(std::memory_order_acquire); }

    State GetState() const { return static_cast<State>(m_state.load()); }
    void SetState(State s) { m_state.store(s); }
    uint32_t Generation() const { return m_generation.load(); }
    void NextGeneration() { m_generation.fetch_add(1); }

    // Frames handed to the output since the start (or the last Reposition).
    uint64_t Position() const { return m_consumed.load(std::memory_order_acquire); }
    // Empties the ring and moves the decoder; the position becomes the frame
    // the decoder reached. The state is kept, except that an ended stream
    // becomes stopped. False when the decoder cannot seek.
    bool Reposition(uint64_t frame, Device& device);

    void SetVolume(float v) { m_volume.store(v, std::memory_order_relaxed); }
    void SetPan(float p) { m_pan.store(p, std::memory_order_relaxed); }
    float Volume() const { return m_volume.load(std::memory_order_relaxed); }
    float Pan() const { return m_pan.load(std::memory_order_relaxed); }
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

    const Handle m_handle;
    const uint32_t m_flags;
    const uint32_t m_outRate;
    const StreamFormat m_format;

    std::mutex m_decodeMutex;
    std::unique_ptr<Decoder> m_decoder;
    std::vector<float> m_decodeBuffer;
    FrameRing m_ring;
    std::atomic<bool> m_decodeEnded{false};

    std::atomic<uint8_t> m_state{kStopped};
    std::atomic<uint32_t> m_generation{0};
    std::atomic<uint64_t> m_consumed{0};
    std::atomic<float> m_volume{1.0f};
    std::atomic<float> m_pan{0.0f};

    // Equaliser bands, published to the callback with a sequence lock: odd
    // while being written; the callback keeps its last good copy meanwhile.
    struct SharedBand {
        std::atomic<float> c[5];
        std::atomic<uint32_t> mask{0};
    };
    std::atomic<uint32_t> m_eqSeq{0};
    std::atomic<uint32_t> m_eqCount{0};
    SharedBand m_eqShared[kMaxEqBands];

    // Callback-only state.
    struct LiveBand {
        BiquadCoefs c;
        uint32_t mask = 0;
        BiquadState state[2];
    };
    LiveBand m_eq[kMaxEqBands];
    uint32_t m_eqLive = 0;
    uint32_t m_eqSeen = 0;
    const bool m_resample;
    const double m_step; // source frames per output frame
    double m_frac = 0;
    uint32_t m_need = 2; // source frames to take before the next output frame
    float m_a[2] = {}, m_b[2] = {};

    std::atomic<float> m_historyL[kHistoryFrames];
    std::atomic<float> m_historyR[kHistoryFrames];
    std::atomic<uint64_t> m_historyWritten{0};
};

} // namespace vu2::audio::detail
