#pragma once
// A PlayStation sound bank's header (a VH, the archives' "VAG Header"
// entries) and its body (a VB, "VAG Body"): the header's size table says
// where each sample lies in the body, one after another. A body without a
// header that reads is split at its samples' end flags instead.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vu2 {

// Where a sample lies in the body, and which program and tone play it
// (-1 when no tone names it).
struct VabSample {
    uint32_t Offset = 0;
    uint32_t Size = 0;
    int Program = -1;
    int Tone = -1;
};

struct VabHeader {
    uint32_t Version = 0;
    uint32_t BankId = 0;
    int Programs = 0;
    int Tones = 0;
    // Byte offset of the size table in the header: 256 words, each a
    // sample's size in bytes divided by 8, the first word 0.
    size_t SizeTableAt = 0;
    std::vector<VabSample> Samples; // in the body's order
};

inline constexpr size_t kVabFixedBytes = 32;
inline constexpr size_t kVabPrograms = 128;
inline constexpr size_t kVabProgramBytes = 16;
inline constexpr size_t kVabTonesPerProgram = 16;
inline constexpr size_t kVabToneBytes = 32;
inline constexpr size_t kVabSizeWords = 256;

// Reads a header; an Error saying what does not hold ("pBAV" missing, a
// version outside 5 to 7, more samples than the table has room for, a table
// past the header's end). `bodySize`, when given, must hold every sample.
VabHeader ReadVabHeader(std::span<const uint8_t> header, int64_t bodySize = -1);

// The header with sample `index`'s size set to `size` bytes (a multiple of
// 8 below 512 KiB, as the table stores it); every other byte as it was.
std::vector<uint8_t> WithSampleSize(std::span<const uint8_t> header, size_t index, uint32_t size);

// A version 7 header for samples of `sizes` bytes (multiples of 8) in this
// order, with one program for every 16 samples whose tone t plays the
// program's sample t; `bankId` as given, the total size that of the header
// and the body together.
std::vector<uint8_t> NewVabHeader(std::span<const uint32_t> sizes, uint32_t bankId = 0);

// A body read without a header: a sample ends after each block whose end
// flag is set; a rest without one is a last sample of its own. Blocks are 16
// bytes; a cut block at the end belongs to the last sample.
std::vector<VabSample> SplitAtEndFlags(std::span<const uint8_t> body);

} // namespace vu2
