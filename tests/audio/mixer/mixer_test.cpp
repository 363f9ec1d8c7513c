// The mixer path of one channel, driven by hand as the audio callback would:
// volume, pan, mono sources, rate conversion, equaliser bands, the histories
// behind levels and spectra, and the end notification.
#include "audio/mixer/Channel.h"
#include "audio/mixer/SyncDispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <numbers>
#include <thread>

namespace vu2::audio::test {
namespace {

using detail::Channel;

// Frame i, channel c -> sample.
using Signal = std::function<float(uint64_t i, uint32_t c)>;

// A decoder with no file behind it: each sample is computed from the signal function, for the
// given number of frames.
class SignalDecoder final : public detail::Decoder {
public:
    SignalDecoder(uint32_t rate, uint32_t channels, uint64_t frames, Signal signal)
        : m_signal(std::move(signal))
    {
        m_format = {rate, channels, kCtypeStream, 32, frames};
    }
    const detail::StreamFormat& Format() const override { return m_format; }
    detail::ReadResult Read(float* out, size_t maxFrames) override
    {
        // Never reads past the stated length; end is reported only by a read that yields nothing.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(maxFrames, m_format.frames - m_next));
        for (size_t i = 0; i < n; ++i, ++m_next)
            for (uint32_t c = 0; c < m_format.channels; ++c)
                out[i * m_format.channels + c] = m_signal(m_next, c);
        return {n, n == 0};
    }
    int64_t Seek(uint64_t frame) override
    {
        // Returns the frame asked for, with no check against the length.
        m_next = frame;
        return static_cast<int64_t>(frame);
    }

private:
    detail::StreamFormat m_format;
    Signal m_signal;
    uint64_t m_next = 0;
};

Signal Sine(double hz, double rate, float amplitude)
{
    return [=](uint64_t i, uint32_t) {
        return amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    };
}

class LayerMixer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // End notifications arrive on the dispatcher's thread, so the count is atomic.
        m_events = detail::SyncDispatcher::Start([this](const detail::AudioEvent& e) {
            if (e.type == kSyncEnd)
                m_ends.fetch_add(1);
        });
    }
    // Stopped here so that the dispatcher's thread no longer touches m_ends once the fixture goes.
    void TearDown() override { m_events->Stop(); }

    std::unique_ptr<Channel> Make(uint32_t rate, uint32_t channels, uint64_t frames, Signal signal)
    {
        // Handle 7, float output at 44100 Hz; the channel is set to playing at once so that Mix
        // produces sound.
        auto channel = std::make_unique<Channel>(
            7, std::make_unique<SignalDecoder>(rate, channels, frames, std::move(signal)), kSampleFloat, kOutRate);
        channel->SetState(Channel::kPlaying);
        return channel;
    }

    // Mixes `frames` output frames in callback-sized pieces, feeding the ring
    // in between as the decoder thread would.
    std::vector<float> Run(Channel& channel, size_t frames)
    {
        std::vector<float> out(2 * frames, 0.0f);
        std::vector<float> scratch(2 * kCallback);
        // Each step fills the ring, then mixes up to one callback's worth, the last step possibly
        // shorter; 2048 frames, for example, take two full steps.
        for (size_t done = 0; done < frames; done += kCallback) {
            channel.TryFill(1 << 20);
            channel.Mix(out.data() + 2 * done, std::min(kCallback, frames - done), scratch.data(), m_events.get());
        }
        return out;
    }

    // The largest absolute sample on one side (0 for left, 1 for right) of the interleaved stereo,
    // from frame `from` on.
    static float Peak(const std::vector<float>& out, size_t side, size_t from)
    {
        float peak = 0;
        for (size_t i = from; i < out.size() / 2; ++i)
            peak = std::max(peak, std::fabs(out[2 * i + side]));
        return peak;
    }

    static constexpr uint32_t kOutRate = 44100;
    static constexpr size_t kCallback = 1024;
    std::shared_ptr<detail::SyncDispatcher> m_events;
    std::atomic<int> m_ends{0};
};

TEST_F(LayerMixer, VolumeAndPanScaleEachSide)
{
    const struct {
        float volume, pan, left, right;
    } cases[] = {
        {1.0f, 0.0f, 0.5f, 0.25f},
        {0.5f, 0.0f, 0.25f, 0.125f},
        {1.0f, -1.0f, 0.5f, 0.0f},
        {1.0f, 0.5f, 0.25f, 0.25f},
        {0.5f, -0.5f, 0.25f, 0.0625f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << " pan " << c.pan);
        auto channel = Make(kOutRate, 2, 4096, [](uint64_t, uint32_t ch) { return ch == 0 ? 0.5f : 0.25f; });
        channel->SetVolume(c.volume);
        channel->SetPan(c.pan);
        const std::vector<float> out = Run(*channel, 2048);
        EXPECT_FLOAT_EQ(out[0], c.left);
        EXPECT_FLOAT_EQ(out[1], c.right);
        EXPECT_FLOAT_EQ(out[2 * 2047], c.left);
        // Position counts source frames, which at the same rate are the 2048 frames mixed.
        EXPECT_EQ(channel->Position(), 2048u);
    }
}

TEST_F(LayerMixer, AMonoSourceFeedsBothSides)
{
    auto channel = Make(kOutRate, 1, 4096, [](uint64_t, uint32_t) { return 0.5f; });
    const std::vector<float> out = Run(*channel, 1024);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.5f);
}

TEST_F(LayerMixer, OtherRatesAreConvertedAndCountedInSourceFrames)
{
    // A ramp at half the output rate: each source frame spans two output
    // frames, the one between them interpolated.
    constexpr uint64_t kFrames = 3000;
    auto channel = Make(kOutRate / 2, 1, kFrames, [](uint64_t i, uint32_t) { return static_cast<float>(i) / kFrames; });
    std::vector<float> out = Run(*channel, 1024);
    // Output frame 101, for example, lies half way between source frames 50 and 51: 50.5 / 3000.
    for (size_t k : {0u, 1u, 2u, 101u, 1023u})
        EXPECT_NEAR(out[2 * k], static_cast<float>(k) / 2 / kFrames, 1e-6) << k;
    // 1024 output frames at twice the source rate use about 512 source frames.
    EXPECT_NEAR(static_cast<double>(channel->Position()), 512.0, 2.0);
    EXPECT_EQ(m_ends.load(), 0);

    // Twice the clip's 3000 frames, at the doubled rate, plus four callbacks of slack, so the
    // channel plays past its end.
    out = Run(*channel, 2 * kFrames + 4 * kCallback);
    EXPECT_EQ(channel->Position(), kFrames);
    EXPECT_EQ(channel->GetState(), Channel::kEnded);
    // The notification comes on another thread, so this polls for up to about two seconds.
    ASSERT_TRUE([&] {
        for (int i = 0; i < 1000 && m_ends.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return m_ends.load() == 1;
    }());
    // Once ended, nothing more is mixed or announced.
    Run(*channel, 4 * kCallback);
    // Waits long enough for a late second notification to show in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(m_ends.load(), 1);
}

TEST_F(LayerMixer, EqualiserBandsCutTheirChannelsOnly)
{
    auto channel = Make(kOutRate, 2, kOutRate, Sine(1000, kOutRate, 0.5f));
    // -12 dB at 1 kHz on the left channel only.
    channel->SetEqBand(0, detail::PeakingEq(kOutRate, 1000, -12, 1.0, 0), 1);
    const std::vector<float> out = Run(*channel, 16384);
    // -12 dB is a factor of about 0.251, which gives a peak of about 0.126.
    const float expected = 0.5f * std::pow(10.0f, -12.0f / 20.0f);
    // Peaks are measured only from frame 8192 on, once the filter has settled, with 3% leeway.
    EXPECT_NEAR(Peak(out, 0, 8192), expected, expected * 0.03f);
    EXPECT_NEAR(Peak(out, 1, 8192), 0.5f, 0.01f);
}

TEST_F(LayerMixer, LevelsAndSpectraReadWhatWasMixed)
{
    auto channel = Make(kOutRate, 2, kOutRate, Sine(441, kOutRate, 0.5f));
    channel->SetVolume(0.25f); // levels are the stream's own, before volume
    Run(*channel, 8192);
    const uint32_t level = channel->Level();
    // Level packs the left side in the low 16 bits and the right side in the high 16 bits; a 0.5
    // amplitude reads 16384 there.
    EXPECT_NEAR(level & 0xFFFF, 16384, 200);
    EXPECT_NEAR(level >> 16, 16384, 200);
    float mono[512];
    channel->RecentMono(mono);
    const Signal sine = Sine(441, kOutRate, 0.5f);
    // RecentMono holds the last 512 frames mixed, so mono[i] is source frame 8192 - 512 + i; both
    // sides are equal, so their mean is the sine itself.
    for (size_t i : {0u, 100u, 511u})
        EXPECT_NEAR(mono[i], sine(8192 - 512 + i, 0), 1e-6) << i;
}

} // namespace
} // namespace vu2::audio::test
