#pragma once
// A ring of interleaved float frames between one producer (the decoder
// thread) and one consumer (the audio callback). Neither side locks or
// allocates; each owns one counter and publishes it with release order.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vu2::audio::detail {

class FrameRing {
public:
    // `capacityFrames` is rounded up to a power of two.
    FrameRing(size_t capacityFrames, uint32_t channels)
        : channels_(channels)
    {
        size_t cap = 1;
        while (cap < capacityFrames)
            cap <<= 1;
        mask_ = cap - 1;
        data_ = std::make_unique<float[]>(cap * channels);
    }

    uint32_t Channels() const { return channels_; }
    size_t CapacityFrames() const { return mask_ + 1; }

    // Producer side.
    size_t WritableFrames() const
    {
        return CapacityFrames() - static_cast<size_t>(write_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire));
    }
    size_t Write(const float* in, size_t frames)
    {
        const size_t n = frames < WritableFrames() ? frames : WritableFrames();
        uint64_t w = write_.load(std::memory_order_relaxed);
        for (size_t i = 0; i < n; ++i, ++w) {
            float* dst = &data_[(w & mask_) * channels_];
            for (uint32_t c = 0; c < channels_; ++c)
                dst[c] = in[i * channels_ + c];
        }
        write_.store(w, std::memory_order_release);
        return n;
    }

    // Consumer side: frame i of those readable, then Consume.
    size_t ReadableFrames() const
    {
        return static_cast<size_t>(write_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed));
    }
    const float* Frame(size_t i) const { return &data_[((read_.load(std::memory_order_relaxed) + i) & mask_) * channels_]; }
    void Consume(size_t frames) { read_.store(read_.load(std::memory_order_relaxed) + frames, std::memory_order_release); }

    // Only while neither side is running (the owner makes sure of it).
    void Reset()
    {
        write_.store(0, std::memory_order_relaxed);
        read_.store(0, std::memory_order_relaxed);
    }

private:
    uint32_t channels_;
    size_t mask_ = 0;
    std::unique_ptr<float[]> data_;
    alignas(64) std::atomic<uint64_t> write_{0};
    alignas(64) std::atomic<uint64_t> read_{0};
};

} // namespace vu2::audio::detail
