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
        : m_channels(channels)
    {
        size_t cap = 1;
        while (cap < capacityFrames)
            cap <<= 1;
        m_mask = cap - 1;
        m_data = std::make_unique<float[]>(cap * channels);
    }

    uint32_t Channels() const { return m_channels; }
    size_t CapacityFrames() const { return m_mask + 1; }

    // Producer side.
    size_t WritableFrames() const
    {
        return CapacityFrames()
            - static_cast<size_t>(m_write.load(std::memory_order_relaxed) - m_read.load(std::memory_order_acquire));
    }
    size_t Write(const float* in, size_t frames)
    {
        const size_t n = frames < WritableFrames() ? frames : WritableFrames();
        uint64_t w = m_write.load(std::memory_order_relaxed);
        for (size_t i = 0; i < n; ++i, ++w) {
            float* dst = &m_data[(w & m_mask) * m_channels];
            for (uint32_t c = 0; c < m_channels; ++c)
                dst[c] = in[i * m_channels + c];
        }
        m_write.store(w, std::memory_order_release);
        return n;
    }

    // Consumer side: frame i of those readable, then Consume.
    size_t ReadableFrames() const
    {
        return static_cast<size_t>(m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_relaxed));
    }
    const float* Frame(size_t i) const
    {
        return &m_data[((m_read.load(std::memory_order_relaxed) + i) & m_mask) * m_channels];
    }
    void Consume(size_t frames)
    {
        m_read.store(m_read.load(std::memory_order_relaxed) + frames, std::memory_order_release);
    }

    // Only while neither side is running (the owner makes sure of it).
    void Reset()
    {
        m_write.store(0, std::memory_order_relaxed);
        m_read.store(0, std::memory_order_relaxed);
    }

private:
    uint32_t m_channels;
    size_t m_mask = 0;
    std::unique_ptr<float[]> m_data;
    alignas(64) std::atomic<uint64_t> m_write{0};
    alignas(64) std::atomic<uint64_t> m_read{0};
};

} // namespace vu2::audio::detail
