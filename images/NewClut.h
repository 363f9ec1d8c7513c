#pragma once
// A new CLUT row for an edited picture, chosen by libimagequant.
#include "images/PngFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vu2 {

// `entries` colour words (16 or 256) that show `png` as well as that many
// colours can: transparent colours become the transparent word, opaque ones
// never do (black becomes 0x8000). Entries the picture does not need are
// transparent words.
std::vector<uint16_t> BuildClut(const PngPicture& png, size_t entries);

} // namespace vu2
