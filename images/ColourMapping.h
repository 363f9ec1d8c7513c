#pragma once
// A picture as its stored values (colour words, or CLUT indices with the CLUT
// row they index) and the import of an edited PNG as a difference: a pixel the
// user did not change keeps its stored value exactly, a changed one gets the
// stored value that shows its colour, or the nearest there is.
#include "images/Bitmap.h"
#include "images/PngFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vu2 {

// The colour word the game draws as transparent, and opaque black.
inline constexpr uint16_t kTransparentWord = 0x0000;
inline constexpr uint16_t kOpaqueBlackWord = 0x8000;

struct StoredPicture {
    int Width = 0, Height = 0;
    int Depth = 16; // 4, 8 or 16
    std::vector<uint16_t> Values; // per pixel: the colour word (16 bits) or the CLUT index
    std::vector<uint16_t> Clut; // 4 and 8 bits: the row's 16 or 256 colour words

    uint16_t Word(size_t i) const { return Depth == 16 ? Values[i] : Clut[Values[i]]; }
    uint32_t Shown(size_t i) const { return ColourFromWord(Word(i)); }
    bool Transparent(size_t i) const { return Word(i) == kTransparentWord; }
};

// The picture as the window shows it; with `alpha`, transparent pixels get alpha 0.
PngPicture ShownPicture(const StoredPicture& picture, bool alpha);

// The 15-bit colour word whose shown colour is nearest to `rgb` (bit 15 clear).
uint16_t NearestWord(uint32_t rgb);

// Distance of two colours in RGB space.
double ColourError(uint32_t a, uint32_t b);

struct MappingReport {
    size_t Changed = 0; // pixels whose stored value is new
    size_t Edited = 0; // pixels that differ from what the export wrote
    size_t Approximated = 0; // 4 and 8 bits: pixels no CLUT entry shows exactly
    double LargestError = 0; // the largest ColourError among those
    bool ClutChanged = false;
};

struct MappingRules {
    bool Strict = false; // refuse instead of approximating
    // A new CLUT row (16 or 256 words) to map every pixel onto, in place of the stored one.
    std::vector<uint16_t> NewClut;
    // The PNG was exported with alpha: a stored transparent pixel was written
    // with alpha 0, so opaque black over it is a change. Without alpha it was
    // written as opaque black, and only alpha 0 or another colour changes it.
    bool Alpha = false;
};

// Maps `png` (the picture's size) onto `picture`. A pixel is changed exactly
// when it differs from what the export wrote for it (see `Alpha`); an
// unchanged pixel keeps its stored value. A changed pixel at 16 bits becomes
// the nearest word with the stored word's bit 15: 0x0000 when transparent,
// 0x8000 for an opaque pixel nearest to black. At 4 and 8 bits it becomes the
// first opaque CLUT entry with its colour (a transparent pixel: the first
// transparent entry), else the nearest opaque entry, which the report counts;
// `Strict` refuses that with a clear error. With a new CLUT every pixel is
// mapped onto it.
MappingReport MapOnto(StoredPicture& picture, const PngPicture& png, const MappingRules& rules);

} // namespace vu2
