#include "sound/SpuAdpcm.h"

#include <algorithm>
#include <cstdio>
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

std::string NotAdpcmBecause(std::span<const uint8_t> data, size_t start)
{
    constexpr uint8_t kFlags = kAdpcmEnd | kAdpcmRepeat | kAdpcmLoopStart;
    for (size_t at = 0; at < data.size(); at += kAdpcmBlockBytes) {
        const int filter = data[at] >> 4, shift = data[at] & 0x0F;
        const int flags = at + 1 < data.size() ? data[at + 1] : 0;
        char why[64] = "";
        if (filter > 4)
            std::snprintf(why, sizeof why, "has filter %d", filter);
        else if (shift > 12)
            std::snprintf(why, sizeof why, "has shift %d", shift);
        else if (flags & ~kFlags)
            std::snprintf(why, sizeof why, "has flags 0x%02X", static_cast<unsigned>(flags));
        if (why[0] != 0)
            return "the block at byte " + std::to_string(start + at) + " " + why;
    }
    return {};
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

constexpr int kMostWidth = 16;

// The block as one filter and shift would store it, each value one of the
// two around the sample (from the decoder's state at that point), carrying
// the `width` choices that miss by least so far: a value that misses a
// little more can leave a state the next samples are nearer to. Gives up,
// with an error of `giveUpAt`, once every choice misses by that much.
Trial Search(const int16_t* samples, int filter, int shift, AdpcmState start, int width, int64_t giveUpAt)
{
    struct Choice {
        int64_t Error;
        AdpcmState State;
        uint8_t From; // the choice it follows, at the sample before
        uint8_t Value;
    };
    // Each sample's kept choices, to walk the best one back.
    std::array<std::array<Choice, kMostWidth>, kAdpcmBlockSamples> kept;
    std::array<Choice, 2 * kMostWidth> next;
    std::array<Choice, kMostWidth> first{};
    first[0] = {0, start, 0, 0};
    size_t count = 1;
    const auto most = static_cast<size_t>(std::clamp(width, 1, kMostWidth));
    const int32_t step = 4096 >> shift;
    for (size_t i = 0; i < kAdpcmBlockSamples; ++i) {
        const std::array<Choice, kMostWidth>& before = i == 0 ? first : kept[i - 1];
        size_t made = 0;
        for (size_t c = 0; c < count; ++c) {
            const Choice& from = before[c];
            const int32_t predicted = Prediction(filter, from.State);
            const int32_t wanted = samples[i] - predicted;
            const int32_t below = std::clamp(wanted >= 0 ? wanted / step : -((-wanted + step - 1) / step), -8, 7);
            for (int32_t value = below; value <= std::min(below + 1, 7); ++value) {
                const int32_t decoded = Clamp16(value * step + predicted);
                const int64_t miss = int64_t{decoded} - samples[i];
                const int64_t error = from.Error + miss * miss;
                if (error >= giveUpAt)
                    continue;
                // Choices that leave the decoder alike have the same future.
                size_t same = 0;
                while (same < made
                    && (next[same].State.Previous != decoded || next[same].State.BeforePrevious != from.State.Previous))
                    ++same;
                if (same < made && next[same].Error <= error)
                    continue;
                next[same] = {
                    error, {decoded, from.State.Previous}, static_cast<uint8_t>(c), static_cast<uint8_t>(value & 0x0F)};
                made = std::max(made, same + 1);
            }
        }
        if (made == 0)
            return {giveUpAt, start, {}};
        count = std::min(made, most);
        std::partial_sort(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(count),
            next.begin() + static_cast<std::ptrdiff_t>(made),
            [](const Choice& a, const Choice& b) { return a.Error < b.Error; });
        std::copy(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(count), kept[i].begin());
    }
    Trial t{kept[kAdpcmBlockSamples - 1][0].Error, kept[kAdpcmBlockSamples - 1][0].State, {}};
    size_t at = 0;
    for (size_t i = kAdpcmBlockSamples; i-- > 0;) {
        t.Values[i] = kept[i][at].Value;
        at = kept[i][at].From;
    }
    return t;
}

} // namespace

namespace {

constexpr int kFilters = 5, kShifts = 13;

size_t BlockCount(size_t samples)
{
    return std::max<size_t>(1, (samples + kAdpcmBlockSamples - 1) / kAdpcmBlockSamples);
}

// Block b of the input, padded with silence.
std::array<int16_t, kAdpcmBlockSamples> InputBlock(std::span<const int16_t> samples, size_t b)
{
    std::array<int16_t, kAdpcmBlockSamples> block{};
    const size_t from = b * kAdpcmBlockSamples;
    for (size_t i = 0; i < kAdpcmBlockSamples && from + i < samples.size(); ++i)
        block[i] = samples[from + i];
    return block;
}

void PutBlock(uint8_t* o, int filter, int shift, const std::array<uint8_t, kAdpcmBlockSamples>& values, uint8_t flags)
{
    o[0] = static_cast<uint8_t>(filter << 4 | shift);
    o[1] = flags;
    for (size_t i = 0; i < kAdpcmBlockSamples; i += 2)
        o[2 + i / 2] = static_cast<uint8_t>(values[i] | values[i + 1] << 4);
}

uint8_t FlagsOf(size_t b, size_t blocks, std::span<const uint8_t> flags)
{
    return b < flags.size() ? flags[b] : (b + 1 == blocks ? kAdpcmEnd : 0);
}

// A path through the blocks so far: where it leaves the decoder, what it
// missed by in all, and the block that ends it.
struct Node {
    int64_t Error = 0;
    AdpcmState State;
    int Parent = -1;
    int Filter = 0, Shift = 0;
    std::array<uint8_t, kAdpcmBlockSamples> Values{};
};

// What `blocks` miss `samples` by, squared and summed, every block decoded
// (end flags or not) against the input padded with silence.
int64_t SquaredError(std::span<const uint8_t> blocks, std::span<const int16_t> samples)
{
    AdpcmState state;
    int64_t error = 0;
    for (size_t b = 0; b * kAdpcmBlockBytes < blocks.size(); ++b) {
        const auto want = InputBlock(samples, b);
        const auto got = DecodeAdpcmBlock(blocks.data() + b * kAdpcmBlockBytes, state);
        for (size_t i = 0; i < kAdpcmBlockSamples; ++i)
            error += (int64_t{got[i]} - want[i]) * (int64_t{got[i]} - want[i]);
    }
    return error;
}

} // namespace

std::vector<uint8_t> EncodeAdpcmPerBlock(std::span<const int16_t> samples, std::span<const uint8_t> flags)
{
    const size_t blocks = BlockCount(samples.size());
    std::vector<uint8_t> out(blocks * kAdpcmBlockBytes, 0);
    AdpcmState state;
    for (size_t b = 0; b < blocks; ++b) {
        const auto block = InputBlock(samples, b);
        Trial best;
        best.Error = std::numeric_limits<int64_t>::max();
        int bestFilter = 0, bestShift = 0;
        for (int filter = 0; filter < kFilters; ++filter)
            for (int shift = 0; shift < kShifts; ++shift) {
                Trial t = Try(block.data(), filter, shift, state, best.Error);
                if (t.Error < best.Error) {
                    best = t;
                    bestFilter = filter;
                    bestShift = shift;
                }
            }
        PutBlock(out.data() + b * kAdpcmBlockBytes, bestFilter, bestShift, best.Values, FlagsOf(b, blocks, flags));
        state = best.State;
    }
    return out;
}

std::vector<uint8_t> EncodeAdpcm(std::span<const int16_t> samples, std::span<const uint8_t> flags, AdpcmSearch search)
{
    std::vector<uint8_t> reference = EncodeAdpcmPerBlock(samples, flags);
    const size_t blocks = BlockCount(samples.size());
    const auto paths = static_cast<size_t>(std::max(1, search.Paths));
    const auto candidates = static_cast<size_t>(std::clamp(search.Candidates, 0, kFilters * kShifts));
    // Every block's surviving paths, kept to walk the best one back.
    std::vector<std::vector<Node>> kept(blocks);
    std::vector<Node> previous(1), found;
    struct Ranked {
        int64_t Error;
        int Filter, Shift;
    };
    std::vector<Ranked> ranked;
    for (size_t b = 0; b < blocks; ++b) {
        const auto block = InputBlock(samples, b);
        found.clear();
        const auto offer = [&](const Node& n) {
            // Paths that leave the decoder alike have the same future: keep the better.
            auto same = std::find_if(found.begin(), found.end(), [&](const Node& o) {
                return o.State.Previous == n.State.Previous && o.State.BeforePrevious == n.State.BeforePrevious;
            });
            if (same == found.end())
                found.push_back(n);
            else if (n.Error < same->Error)
                *same = n;
        };
        for (size_t p = 0; p < previous.size(); ++p) {
            const Node& from = previous[p];
            // Every filter and shift rounded, as the per-block search does;
            // the few best then searched again choice by choice.
            ranked.clear();
            int64_t bar = std::numeric_limits<int64_t>::max();
            for (int filter = 0; filter < kFilters; ++filter)
                for (int shift = 0; shift < kShifts; ++shift) {
                    const Trial t = Try(block.data(), filter, shift, from.State, bar);
                    if (t.Error >= bar)
                        continue;
                    offer({from.Error + t.Error, t.State, static_cast<int>(p), filter, shift, t.Values});
                    ranked.push_back({t.Error, filter, shift});
                    std::sort(ranked.begin(), ranked.end(),
                        [](const Ranked& a, const Ranked& c) { return a.Error < c.Error; });
                    if (ranked.size() > std::max(candidates, paths))
                        ranked.pop_back();
                    if (ranked.size() == std::max(candidates, paths))
                        bar = ranked.back().Error;
                }
            for (size_t c = 0; c < std::min(candidates, ranked.size()); ++c) {
                const Trial t = Search(block.data(), ranked[c].Filter, ranked[c].Shift, from.State, search.Width,
                    ranked[std::min(ranked.size(), paths) - 1].Error + 1);
                if (t.Error <= ranked[std::min(ranked.size(), paths) - 1].Error)
                    offer({from.Error + t.Error, t.State, static_cast<int>(p), ranked[c].Filter, ranked[c].Shift,
                        t.Values});
            }
        }
        if (found.size() > paths) {
            std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(paths), found.end(),
                [](const Node& a, const Node& c) { return a.Error < c.Error; });
            found.resize(paths);
        }
        kept[b] = found;
        previous.swap(found);
    }
    std::vector<uint8_t> out(blocks * kAdpcmBlockBytes, 0);
    int at
        = static_cast<int>(std::min_element(kept.back().begin(), kept.back().end(), [](const Node& a, const Node& c) {
              return a.Error < c.Error;
          }) - kept.back().begin());
    for (size_t b = blocks; b-- > 0;) {
        const Node& n = kept[b][static_cast<size_t>(at)];
        PutBlock(out.data() + b * kAdpcmBlockBytes, n.Filter, n.Shift, n.Values, FlagsOf(b, blocks, flags));
        at = n.Parent;
    }
    // Paths the search dropped may include the per-block search's: that one
    // stays the answer where it misses by less.
    return SquaredError(out, samples) < SquaredError(reference, samples) ? out : reference;
}

} // namespace vu2
