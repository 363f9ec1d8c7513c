#pragma once
// PNG files in and out. Every picture the tool writes is 8-bit RGB, or RGBA
// when transparency is asked for; any PNG a paint program saves (every colour
// type and bit depth) can be read back.
#include "base/Stream.h"
#include "images/Bitmap.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vu2 {

// A PNG's pixels as the tool compares them: colours as in a Bitmap, and one
// alpha byte per pixel (255 throughout for a PNG without transparency).
struct PngPicture {
    Bitmap Colours;
    std::vector<uint8_t> Alpha;

    bool Transparent(size_t i) const { return Alpha[i] == 0; }
};

// How rows are prepared for compression. A picture drawn from a CLUT has a
// few colours that need not lie near one another, so a pixel's difference
// from its neighbour says no more than the pixel itself: such rows compress
// smaller, and faster both ways, left as they are (as PNG advises for indexed
// colour). Other pictures keep the difference from the left neighbour.
enum class PngRows { Filtered, Plain };

// 8-bit RGB, or RGBA when `alpha` holds one byte per pixel. Throws for a
// bitmap without pixels.
Bytes EncodePng(const Bitmap& bitmap, std::span<const uint8_t> alpha = {}, PngRows rows = PngRows::Filtered);

// Any valid PNG, converted to 8 bits per channel (16-bit channels keep their
// top byte, a tRNS chunk becomes alpha, gamma is not applied). A file that is
// no PNG, is damaged, or claims a picture larger than the tool handles is
// refused with a clear error naming `what`.
PngPicture DecodePng(std::span<const uint8_t> png, const std::string& what);

} // namespace vu2
