// The PlayStation sound chip's ADPCM: blocks decoded by hand for each
// filter, the clamp at both ends, and the encoder's round trip on a sweep,
// speech-like bursts and noise.
#include "sound/SpuAdpcm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace vu2 {
namespace {

// A block of one filter and shift whose 28 values are all `value`.
std::array<uint8_t, kAdpcmBlockBytes> Block(int filter, int shift, int value, uint8_t flags = 0)
{
    std::array<uint8_t, kAdpcmBlockBytes> b{};
    b[0] = static_cast<uint8_t>(filter << 4 | shift);
    b[1] = flags;
    const auto nibble = static_cast<uint8_t>(value & 0x0F);
    for (size_t i = 2; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(nibble | nibble << 4);
    return b;
}

TEST(SpuAdpcm, DecodesEachFilterAndClampsAsWorkedOutByHand)
{
    struct Case {
        const char* What;
        int Filter, Shift, Value;
        AdpcmState Before;
        int16_t First, Second;
    };
    // prediction = (previous * w0 + before * w1 + 32) >> 6
    const Case cases[] = {
        {"filter 0 keeps nothing", 0, 12, 7, {500, 400}, 7, 7},
        {"a negative value", 0, 12, -8, {}, -8, -8},
        {"shift 0: a value is 4096 times itself", 0, 0, -1, {}, -4096, -4096},
        // (64*60 + 32) >> 6 = 60; then (61*60 + 32) >> 6 = 57
        {"filter 1", 1, 12, 1, {64, 0}, 61, 58},
        // (100*115 - 50*52 + 32) >> 6 = 139; then (139*115 - 100*52 + 32) >> 6 = 169
        {"filter 2", 2, 12, 0, {100, 50}, 139, 169},
        // (100*98 - 50*55 + 32) >> 6 = 110; then (110*98 - 100*55 + 32) >> 6 = 83
        {"filter 3", 3, 12, 0, {100, 50}, 110, 83},
        // (100*122 - 50*60 + 32) >> 6 = 144; then (144*122 - 100*60 + 32) >> 6 = 181
        {"filter 4", 4, 12, 0, {100, 50}, 144, 181},
        // 28672 + 30719 is past the top
        {"clamped at the top", 1, 0, 7, {32767, 0}, 32767, 32767},
        // -32768 - 30720 is past the bottom
        {"clamped at the bottom", 1, 0, -8, {-32768, 0}, -32768, -32768},
        // the chip takes shifts 13 to 15 as 9: 7 * 4096 >> 9 = 56
        {"a shift past 12", 0, 13, 7, {}, 56, 56},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        AdpcmState state = c.Before;
        const auto block = Block(c.Filter, c.Shift, c.Value);
        const auto samples = DecodeAdpcmBlock(block.data(), state);
        EXPECT_EQ(samples[0], c.First);
        EXPECT_EQ(samples[1], c.Second);
        EXPECT_EQ(state.Previous, samples[27]);
        EXPECT_EQ(state.BeforePrevious, samples[26]);
    }
}

TEST(SpuAdpcm, ValuesAreReadLowNibbleFirstAndDecodingStopsAtTheEndFlag)
{
    std::vector<uint8_t> data(3 * kAdpcmBlockBytes, 0);
    data[0] = 12; // filter 0, shift 12: each sample is its value
    data[2] = 0x2F; // -1, then 2
    data[kAdpcmBlockBytes + 1] = kAdpcmEnd;
    data[2 * kAdpcmBlockBytes] = 12;
    data[2 * kAdpcmBlockBytes + 2] = 0x77; // after the end: never read
    const std::vector<int16_t> samples = DecodeAdpcm(data);
    ASSERT_EQ(samples.size(), 2 * kAdpcmBlockSamples);
    EXPECT_EQ(samples[0], -1);
    EXPECT_EQ(samples[1], 2);
    EXPECT_EQ(samples[2], 0);
}

double SignalToNoise(const std::vector<int16_t>& signal, const std::vector<uint8_t>& blocks)
{
    const std::vector<int16_t> back = DecodeAdpcm(blocks);
    EXPECT_GE(back.size(), signal.size());
    double power = 0, noise = 0;
    for (size_t i = 0; i < signal.size() && i < back.size(); ++i) {
        const double x = signal[i], miss = back[i] - x;
        power += x * x;
        noise += miss * miss;
    }
    return noise > 0 ? 10 * std::log10(power / noise) : 200;
}

TEST(SpuAdpcm, EncodedSignalsDecodeCloseToThemselves)
{
    constexpr double kRate = 22050, kPi = 3.14159265358979;
    std::vector<int16_t> sweep, bursts, noise, square;
    uint32_t seed = 1;
    for (int i = 0; i < 22050; ++i) {
        const double t = i / kRate;
        // 50 Hz up to 8 kHz over the second.
        sweep.push_back(static_cast<int16_t>(12000 * std::sin(2 * kPi * (50 * t + (8000 - 50) / 2.0 * t * t))));
        // Voiced bursts: a few harmonics of 140 Hz, on for 0.1 s in each 0.2 s.
        double v = 0;
        for (int h = 1; h <= 5; ++h)
            v += std::sin(2 * kPi * 140 * h * t) / h;
        bursts.push_back(static_cast<int16_t>((i / 2205) % 2 == 0 ? 7000 * v : 0));
        seed = seed * 1103515245u + 12345u;
        noise.push_back(static_cast<int16_t>(static_cast<int32_t>(seed >> 16 & 0x3FFF) - 0x2000));
        // At both ends of the range, where the decoder clamps.
        square.push_back((i / 40) % 2 ? 32767 : -32768);
    }
    struct Case {
        const char* What;
        const std::vector<int16_t>& Signal;
        double AtLeast;
    };
    for (const Case& c : {Case{"sweep", sweep, 22.0}, Case{"bursts", bursts, 40.0}, Case{"noise", noise, 18.0},
             Case{"square", square, 10.0}}) {
        SCOPED_TRACE(c.What);
        const double perBlock = SignalToNoise(c.Signal, EncodeAdpcmPerBlock(c.Signal));
        const double searched = SignalToNoise(c.Signal, EncodeAdpcm(c.Signal));
        EXPECT_GT(searched, c.AtLeast);
        // Searching further is never worse than deciding block by block.
        EXPECT_GE(searched, perBlock);
        EXPECT_GE(SignalToNoise(c.Signal, EncodeAdpcm(c.Signal, {}, {2, 4, 8})), perBlock);
    }
}

TEST(SpuAdpcm, TheLastBlockEndsTheSampleAndGivenFlagsAreKept)
{
    const std::vector<int16_t> samples(60, 1000); // three blocks, the last padded
    const std::vector<uint8_t> plain = EncodeAdpcm(samples);
    ASSERT_EQ(plain.size(), 3 * kAdpcmBlockBytes);
    EXPECT_EQ(plain[1], 0);
    EXPECT_EQ(plain[kAdpcmBlockBytes + 1], 0);
    EXPECT_EQ(plain[2 * kAdpcmBlockBytes + 1], kAdpcmEnd);
    const std::vector<uint8_t> flags{kAdpcmLoopStart, 0, kAdpcmEnd | kAdpcmRepeat};
    const std::vector<uint8_t> looped = EncodeAdpcm(samples, flags);
    for (size_t b = 0; b < flags.size(); ++b)
        EXPECT_EQ(looped[b * kAdpcmBlockBytes + 1], flags[b]);
    EXPECT_EQ(EncodeAdpcm({}).size(), kAdpcmBlockBytes);
}

} // namespace
} // namespace vu2
