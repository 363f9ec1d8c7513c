#pragma once
// Textures are kept in the archives as separate entries (pixel data, and a
// palette entry for the colours) with the TIM header fields in the table.
// ReadyTIM puts a standalone TIM together from them; ReplaceTIM takes a TIM
// apart and writes its pieces back.
#include "catalogue/Catalogue.h"
#include "catalogue/EntryUpdate.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace vu2 {

// Palette argument of both operations.
inline constexpr int32_t kNoPalette = 0; // 16-bit direct colour, flags 2
inline constexpr int32_t kOwnPalette = -1; // the 256 colours after a kind-4 picture's pixels

// TIM flags written for a chosen palette.
inline constexpr uint8_t kTimFlags4Bit = 8;
inline constexpr uint8_t kTimFlags8Bit = 9;

// The TIM of image `n` (1-based) with palette `indexPal`: a palette number
// (1-based; `bpp` gives the flags, 8 or 9), kNoPalette or kOwnPalette. The
// entry's bytes are LZSS-decoded and untiled as the catalogue says; palette
// entries are taken as stored. Throws a clear error for an image or palette
// the file does not list, or an image that is no texture; "Stream read error"
// when an entry reaches past the file or tiled data is short.
Bytes ReadyTIM(const Catalogue& cat, uint16_t n, int32_t indexPal, uint8_t bpp);

// Writes every entry a command changes, with their data and table words, in
// one rewrite of the loaded file, then makes the catalogue describe the file
// as it now stands (in the window and the command line: ReplaceEntries and
// ReloadLoadedFile). A command calls it once, so the file is never left with
// half of the command's changes.
using EntryWriter = std::function<void(std::vector<EntryUpdate> updates)>;

// Puts the TIM file `tim` back into image `n` and, for a palette number, into
// that palette's entry: both in one call of `write`. Everything is read and
// checked before it: a TIM that lacks a block the palette argument needs, has
// a block of 12 bytes or less, or ends inside a block is refused with a clear
// error, as is, in a texture bank, an image or palette that would not fill its
// fixed slot exactly. Refused means nothing is written.
void ReplaceTIM(Catalogue& cat, std::span<const uint8_t> tim, int n, int32_t indexPal, const EntryWriter& write);

} // namespace vu2
