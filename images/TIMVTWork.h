#pragma once
// PlayStation TIM pixel data: decoding a whole TIM for display, and converting
// pixel data between row order and the game's storage order of 64-byte by
// 32-row blocks.
//
// TIM layout, all fields little-endian:
//   0  u32 ID (10 00 00 00, never examined)
//   4  u32 flags: 2 = 16-bit direct, 3 = 24-bit direct, 8 = 4-bit with CLUT,
//          9 = 8-bit with CLUT
//   8  CLUT block (flags 8 and 9 only), then the image block. Each block:
//      u32 length (12 + data bytes), u16 X, u16 Y, u16 W, u16 H, data.
//   The image block's W counts 16-bit units: 4 pixels each at 4 bits, 2 at 8
//   bits, 1 at 16 bits.
#include "base/Stream.h"
#include "images/Bitmap.h"

#include <cstdint>
#include <span>

namespace vu2 {

// Pictures are bounded so that a damaged size field cannot claim gigabytes
// (a 4-bit TIM may state 262140 x 65535 pixels). No real texture comes near:
// the console's whole video memory is 4096 x 512 pixels at 4 bits, and the
// pixel limit is eight times that, a 64 MiB bitmap.
inline constexpr int64_t kMaxPictureSide = 16384;
inline constexpr int64_t kMaxPicturePixels = int64_t{1} << 24;

// Decodes the TIM held in `tim` into `out`. `clutRow` picks 16 colours (4
// bits) or 256 colours (8 bits) of the stored CLUT colours, counted from the
// first. Flags other than 2, 3, 8 and 9 give a picture without pixels.
// Colours the CLUT does not supply, or that `clutRow` puts outside the
// 65536-entry colour table, are black. Pixel data that ends early repeats the
// last value read. Throws (leaving `out` as it was) only for a picture beyond
// kMaxPictureSide / kMaxPicturePixels.
void TimToBitmap(std::span<const uint8_t> tim, int32_t clutRow, Bitmap& out);

// The bytes UntileBlocks and TileBlocks need (and give) for an image of these sizes.
size_t BlockOrderBytes(uint16_t width, uint16_t height);

// Storage order to row order for an image `width` 16-bit units wide and
// `height` rows high. Only whole 32-unit block columns are kept; every started
// group of 32 rows needs (width / 32) * 2048 bytes, otherwise "Stream read
// error". Bytes after the last block are dropped.
Bytes UntileBlocks(std::span<const uint8_t> data, uint16_t width, uint16_t height);

// Row order to storage order; the inverse of UntileBlocks for sizes that are
// multiples of 32, with the same length requirement.
Bytes TileBlocks(std::span<const uint8_t> data, uint16_t width, uint16_t height);

} // namespace vu2
