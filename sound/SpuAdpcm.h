#pragma once
// The PlayStation sound chip's ADPCM: blocks of 16 bytes, 28 samples each.
// Byte 0 holds the shift (low nibble) and the filter (bits 4-6), byte 1 the
// flags, bytes 2-15 the 28 signed 4-bit values, low nibble first. A value is
// shifted up to 16 bits and added to a prediction from the two samples
// decoded before it.
#include <array>
#include <cstdint>
#include <span>
#include <string>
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

// Why `data` is not the chip's ADPCM ("the block at byte 4096 has filter 6"),
// or empty when every block could be one: a filter up to 4, a shift up to
// 12, no flag but the three above. The decoder copes with more, but no
// encoder writes it, and bytes of another kind (text, PCM, an MP3) fail
// within a block or two. A cut block at the end is judged by what it has.
// The bytes named count from `start`, where `data` begins in what holds it.
std::string NotAdpcmBecause(std::span<const uint8_t> data, size_t start = 0);

// Every whole block of `data`, up to and including the first with the end
// flag (or all of them when none has it).
std::vector<int16_t> DecodeAdpcm(std::span<const uint8_t> data);

// Blocks for `samples`, padded with silence to a whole block; each block's
// filter and shift are the ones of the thirteen shifts and five filters that
// decode closest to the samples (rounded, from the decoder's own state).
// `flags[i]` goes into block i's flag byte where given; the last block gets
// the end flag unless `flags` says otherwise for it.
std::vector<uint8_t> EncodeAdpcmPerBlock(std::span<const int16_t> samples, std::span<const uint8_t> flags = {});

// How far EncodeAdpcm searches beyond the per-block rounding.
struct AdpcmSearch {
    // Paths through the blocks carried on: a block's last samples are what
    // the next block predicts from, so the best block alone may not lead to
    // the best sample.
    int Paths = 1;
    // The filters and shifts, best when rounded, searched again value by
    // value, `Width` choices carried through the block (at most 16).
    int Candidates = 3;
    int Width = 4;
};

// As EncodeAdpcmPerBlock, searching further as `search` says (paths that
// leave the decoder in the same state merged); the per-block search's
// result where that misses the samples by less, so never worse than it.
std::vector<uint8_t> EncodeAdpcm(
    std::span<const int16_t> samples, std::span<const uint8_t> flags = {}, AdpcmSearch search = {});

} // namespace vu2
