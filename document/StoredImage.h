#pragma once
// Any picture the Image page shows, as the values it stores: read from the
// loaded file for a depth, palette and CLUT row, and turned back into the
// entry writes that store changed values. The PNG export shows these values,
// and the PNG import changes them, so the two agree pixel for pixel.
#include "archive/EntryReplace.h"
#include "catalogue/Catalogue.h"
#include "images/ColourMapping.h"
#include "images/ImageDisplay.h"

#include <vector>

namespace vu2 {

struct StoredImage {
    int Image = 0;
    uint8_t Kind = kImageTim;
    int32_t PaletteArgument = 0; // ReadyTIM's: a palette number, kNoPalette or kOwnPalette
    StoredPicture Picture;
    // Where the values came from: the TIM that ReadyTIM assembles (textures)
    // or the decoded raw picture.
    Bytes Source;
    size_t ClutAt = 0, ClutBytes = 0; // the colour block's data in Source
    size_t PixelsAt = 0, PixelBytes = 0; // the image block's data in Source
    int ClutRow = 0;
    // The CLUT row lies wholly inside the stored colours, so it can be written.
    bool ClutRowStored = false;
};

// Image `n` as `choice` shows it (see DecodeImage: raw pictures and pictures
// inside compressed entries ignore the choice). Throws a clear error for an
// image the file does not list or a kind the tool shows no picture for.
StoredImage ReadStoredImage(const Catalogue& cat, int n, const ImageChoice& choice);

// The writes that store `image.Picture` (values and CLUT row) in the loaded
// file: the image's entry, in its stored form, and the palette entry when its
// colours changed; entries whose bytes would stay the same are left out. A
// bare raw picture file gives one update of entry 1 with the whole file.
// Checks the bank slots and tiling as ReplaceTIM does; nothing is written here.
std::vector<EntryUpdate> StoreImage(Catalogue& cat, const StoredImage& image);

} // namespace vu2
