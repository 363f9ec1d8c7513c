#pragma once
// The picture of one image of the loaded file as the Image page shows it,
// shared by the window and the command line's PNG export.
#include "catalogue/Catalogue.h"
#include "images/Bitmap.h"

#include <cstdint>

namespace vu2 {

struct ImageChoice {
    int32_t Palette = 0; // palette number (FilePalSel item + 1); 0: none, the texture as 16-bit colours
    uint8_t Flags = 9; // kTimFlags4Bit or kTimFlags8Bit when a palette is chosen
    int32_t ClutRow = 0; // PalleteSel's item; -1 (nothing selected) shows row 0
};

// Textures (kind 0) are decoded with `choice`; raw pictures (kind 1) and
// pictures inside compressed entries (kind 4, with their own colours or none)
// ignore it. Any other kind gives an empty bitmap.
Bitmap DecodeImage(const Catalogue& cat, int n, const ImageChoice& choice);

} // namespace vu2
