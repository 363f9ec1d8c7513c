#pragma once
// The PlayStation sound chip's ADPCM: blocks of 16 bytes, 28 samples each.
// Byte 0 holds the shift (low nibble) and the filter (bits 4-6), byte 1 the
// flags, bytes 2-15 the 28 signed 4-bit values, low nibble first. A value is
// shifted up to 16 bits and added to a prediction from the two samples
// decoded before it.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vu2 {

inline constexpr size_t kAdpcmBlockBytes = 16;
inline constexpr size_t kAdpcmBlockSamples = 28;

// Flags of byte 1.
inline constexpr uint8_t kAdpcmEnd = 0x01; // the last block of the sample
inline constexpr uint8_t kAdpcmRepeat = 0x02; // at the end, go back to the loop start
inline constexpr uint8_t kAdpcmLoopStart = 0x04;

// The two samples decoded last, which the next block's prediction uses.
struct AdpcmState {
    int32_t Previous = 0;
    int32_t BeforePrevious = 0;
};

// One block's 28 samples; `state` carries on to the next block.
std::array<int16_t, kAdpcmBlockSamples> DecodeAdpcmBlock(const uint8_t* block, AdpcmState& state);

// Every whole block of `data`, up to and including the first with the end
// flag (or all of them when none has it).
std::vector<int16_t> DecodeAdpcm(std::span<const uint8_t> data);

// Blocks for `samples`, padded with silence to a whole block; each block's
// filter and shift are the ones of the thirteen shifts and five filters that
// decode closest to the samples (rounded, from the decoder's own state).
// `flags[i]` goes into block i's flag byte where given; the last block gets
// the end flag unless `flags` says otherwise for it.
std::vector<uint8_t> EncodeAdpcmPerBlock(std::span<const int16_t> samples, std::span<const uint8_t> flags = {});

// As EncodeAdpcmPerBlock, but a block's choice also weighs what it leaves
// the next blocks to predict from: the `beam` paths through the blocks with
// the least error so far are carried on (paths leaving the decoder in the
// same state merged), and the best whole path is taken, or the per-block
// search's where that misses the samples by less: never worse than it.
// With a beam of 1 this is the per-block search.
std::vector<uint8_t> EncodeAdpcm(std::span<const int16_t> samples, std::span<const uint8_t> flags = {}, int beam = 8);

} // namespace vu2
