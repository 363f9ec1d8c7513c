#include "sound/SpuAdpcm.h"

#include <algorithm>
#include <limits>

namespace vu2 {

namespace {

// The prediction's weights for the sample before and the one before that, in 64ths.
constexpr int32_t kWeights[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

int32_t Clamp16(int32_t v)
{
    return std::clamp<int32_t>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max());
}

int32_t Prediction(int filter, const AdpcmState& s)
{
    return (s.Previous * kWeights[filter][0] + s.BeforePrevious * kWeights[filter][1] + 32) >> 6;
}

void Push(AdpcmState& s, int32_t sample)
{
    s.BeforePrevious = s.Previous;
    s.Previous = sample;
}

} // namespace

std::array<int16_t, kAdpcmBlockSamples> DecodeAdpcmBlock(const uint8_t* block, AdpcmState& state)
{
    int shift = block[0] & 0x0F;
    // The chip takes shifts past 12 as 9.
    if (shift > 12)
        shift = 9;
    // Filters past 4 are not defined; the chip's table repeats filter 0 there.
    const int filter = (block[0] >> 4) & 0x07;
    const int f = filter <= 4 ? filter : 0;
    std::array<int16_t, kAdpcmBlockSamples> out{};
    for (size_t i = 0; i < kAdpcmBlockSamples; ++i) {
        const uint8_t byte = block[2 + i / 2];
        const int32_t nibble = static_cast<int8_t>(static_cast<uint8_t>((i % 2 == 0 ? byte << 4 : byte) & 0xF0)) >> 4;
        const int32_t sample = Clamp16(((nibble * 4096) >> shift) + Prediction(f, state));
        out[i] = static_cast<int16_t>(sample);
        Push(state, sample);
    }
    return out;
}

std::vector<int16_t> DecodeAdpcm(std::span<const uint8_t> data)
{
    std::vector<int16_t> out;
    AdpcmState state;
    for (size_t at = 0; at + kAdpcmBlockBytes <= data.size(); at += kAdpcmBlockBytes) {
        const auto block = DecodeAdpcmBlock(data.data() + at, state);
        out.insert(out.end(), block.begin(), block.end());
        if (data[at + 1] & kAdpcmEnd)
            break;
    }
    return out;
}

namespace {

struct Trial {
    int64_t Error = 0;
    AdpcmState State;
    std::array<uint8_t, kAdpcmBlockSamples> Values{};
};

// The block's samples as one filter and shift would store them, each value
// the nearest one to the sample from the decoder's state at that point.
Trial Try(const int16_t* samples, int filter, int shift, AdpcmState state, int64_t giveUpAt)
{
    Trial t;
    for (size_t i = 0; i < kAdpcmBlockSamples; ++i) {
        const int32_t predicted = Prediction(filter, state);
        const int32_t wanted = samples[i] - predicted;
        // value * 4096 >> shift is the step: round to the nearest value.
        const int32_t step = 4096 >> shift;
        int32_t value = step > 0 ? (wanted >= 0 ? (wanted + step / 2) / step : -((-wanted + step / 2) / step)) : 0;
        value = std::clamp(value, -8, 7);
        const int32_t decoded = Clamp16(((value * 4096) >> shift) + predicted);
        const int64_t miss = int64_t{decoded} - samples[i];
        t.Error += miss * miss;
        t.Values[i] = static_cast<uint8_t>(value & 0x0F);
        Push(state, decoded);
        if (t.Error >= giveUpAt)
            break;
    }
    t.State = state;
    return t;
}

} // namespace

std::vector<uint8_t> EncodeAdpcm(std::span<const int16_t> samples, std::span<const uint8_t> flags)
{
    const size_t blocks = std::max<size_t>(1, (samples.size() + kAdpcmBlockSamples - 1) / kAdpcmBlockSamples);
    std::vector<uint8_t> out(blocks * kAdpcmBlockBytes, 0);
    AdpcmState state;
    for (size_t b = 0; b < blocks; ++b) {
        int16_t block[kAdpcmBlockSamples] = {};
        const size_t from = b * kAdpcmBlockSamples;
        for (size_t i = 0; i < kAdpcmBlockSamples && from + i < samples.size(); ++i)
            block[i] = samples[from + i];
        Trial best;
        best.Error = std::numeric_limits<int64_t>::max();
        int bestFilter = 0, bestShift = 0;
        for (int filter = 0; filter < 5; ++filter)
            for (int shift = 0; shift <= 12; ++shift) {
                Trial t = Try(block, filter, shift, state, best.Error);
                if (t.Error < best.Error) {
                    best = t;
                    bestFilter = filter;
                    bestShift = shift;
                }
            }
        uint8_t* o = out.data() + b * kAdpcmBlockBytes;
        o[0] = static_cast<uint8_t>(bestFilter << 4 | bestShift);
        o[1] = b < flags.size() ? flags[b] : (b + 1 == blocks ? kAdpcmEnd : 0);
        for (size_t i = 0; i < kAdpcmBlockSamples; i += 2)
            o[2 + i / 2] = static_cast<uint8_t>(best.Values[i] | best.Values[i + 1] << 4);
        state = best.State;
    }
    return out;
}

} // namespace vu2
