#pragma once
// The game's byte-oriented LZSS format: groups of up to eight items, each
// group led by a flag byte (bit 1 = literal byte, bit 0 = two-byte back
// reference with a 12-bit distance and a 4-bit length of 2..17). There is no
// header and no end marker; the data ends where the buffer ends.

#include <cstdint>
#include <span>
#include <vector>

namespace vu2 {

struct TMatch {
    uint16_t Len = 0; // 0 when no earlier byte matches
    uint16_t Pos = 0; // start of the match in the input, low 16 bits
    uint16_t Dist = 0; // searched position minus match start
    friend bool operator==(const TMatch&, const TMatch&) = default;
};

// Format limits shared by the encoder and the match finders.
inline constexpr int32_t kLZSSWindow = 4095;
inline constexpr int32_t kLZSSMinMatch = 2;
inline constexpr int32_t kLZSSMaxMatch = 17;

// Accepts any bytes: references reaching before the start of the output (or
// with distance 0) produce zero bytes, and a reference cut off by the end of
// the data ends decoding.
std::vector<uint8_t> LZSSDecode(std::span<const uint8_t> in);

// All encoders produce the same bytes. LZSSEncodeReference scans the whole
// window for every position; LZSSEncodeIndexed finds the matches through an
// index; LZSSEncode picks whichever is faster for the input's size.
std::vector<uint8_t> LZSSEncode(std::span<const uint8_t> in);
std::vector<uint8_t> LZSSEncodeReference(std::span<const uint8_t> in);
std::vector<uint8_t> LZSSEncodeIndexed(std::span<const uint8_t> in);

// True when `in` is exactly what LZSSEncode makes of its own decoding: the
// stored form of a compressed entry as this encoder writes it, which every
// entry of the game's files is. Decoded data practically never is, since
// literals come only in flagged groups.
bool IsLZSSEncoded(std::span<const uint8_t> in);

// The longest earlier match for `pos`: at most 17 bytes, starting at most
// 4095 bytes back, never reaching past the end of `input` (it may run into the
// bytes at and after `pos`). Among equally long matches the one starting
// farthest back wins. A `pos` at or past the end yields Len 0.
TMatch FindMatch(int32_t pos, std::span<const uint8_t> input);

} // namespace vu2
