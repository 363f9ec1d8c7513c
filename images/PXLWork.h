#pragma once
// Raw 320 x 240 pictures of 16-bit colour words (bare .PXL files and raw
// picture entries of the archives), and their exchange with 24-bit BMP files.
#include "base/Stream.h"
#include "catalogue/Catalogue.h"
#include "catalogue/ScanView.h"
#include "images/Bitmap.h"

#include <cstdint>
#include <span>

namespace vu2 {

inline constexpr int kRawWidth = 320;
inline constexpr int kRawHeight = 240;
inline constexpr size_t kRawPictureBytes = 320 * 240 * 2; // 153600
inline constexpr size_t kBmpPixelBytes = 320 * 240 * 3; // 230400: 240 rows of 960 bytes

// A 320 x 240 picture from little-endian colour words, rows top to bottom.
// Pixels whose word `raw` does not hold in full are black; bytes past the
// picture are ignored.
void PXLToBitmap(std::span<const uint8_t> raw, Bitmap& out);

// The 153600-byte raw picture held in the last 230400 bytes of a 320 x 240
// 24-bit BMP (bottom row first, blue-green-red). The headers are not read, so
// any 24-bit BMP of that size works whatever its header's length. Throws a
// clear error when `bmp` is shorter than 230400 bytes.
Bytes BMPToPXL(std::span<const uint8_t> bmp);

// The raw picture of a 320 x 240 bitmap; throws for any other size.
Bytes BitmapToPXL(const Bitmap& bitmap);

// An uncompressed 24-bit BMP file: 14-byte file header, 40-byte information
// header, rows bottom-up padded to multiples of 4 bytes.
Bytes BitmapToBMP(const Bitmap& bitmap);

// "Open .PXL": lists `file` (the loaded file) as one raw picture, entry 1 and
// image 1. Sets only DatSize[1], DatPointer[1], ImageCompressed[1],
// ImageKind[1], ImageEntry[1] and Kind; the counts keep the values of the file
// loaded before. `view` gets the one grid row, the one image line and
// EnableImageB.
void OpenRawPicture(Stream& file, Catalogue& cat, ScanView& view);

} // namespace vu2
