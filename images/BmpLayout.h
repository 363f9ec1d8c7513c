#pragma once
// The two headers of a BMP file as they lie in it (little-endian fields, no
// padding): the file header, then the 40-byte information header that every
// reader of 24-bit pictures knows.
#include <cstddef>
#include <cstdint>

namespace vu2 {

struct BmpFileHeaderLayout {
    uint8_t Magic[2]; // "BM"
    uint8_t FileSize[4];
    uint8_t Reserved[4];
    uint8_t PixelOffset[4];
};
static_assert(sizeof(BmpFileHeaderLayout) == 14, "a BMP file header is 14 bytes");

struct BmpInfoHeaderLayout {
    uint8_t HeaderSize[4];
    uint8_t Width[4];
    uint8_t Height[4]; // positive: rows bottom-up
    uint8_t Planes[2];
    uint8_t BitsPerPixel[2];
    uint8_t Compression[4];
    uint8_t PixelBytes[4];
    uint8_t Resolution[2][4];
    uint8_t Colours[2][4];
};
static_assert(sizeof(BmpInfoHeaderLayout) == 40, "a BMP information header is 40 bytes");

inline constexpr size_t kBmpHeadersSize = sizeof(BmpFileHeaderLayout) + sizeof(BmpInfoHeaderLayout);

} // namespace vu2
