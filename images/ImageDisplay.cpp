/*
 * Turns one listed image of the catalogue into a Bitmap, chosen by its kind: textures go through
 * ReadyTIM with the chosen palette and flags and then TimToBitmap; raw pictures are LZSS-decoded
 * when marked compressed, then read by PXLToBitmap; self-contained ones go through ReadyTIM with
 * flags 2. Unknown kinds return the empty bitmap.
 */
#include "images/ImageDisplay.h"

#include "base/Errors.h"
#include "compression/LZSSFlag.h"
#include "images/PXLWork.h"
#include "images/TIMVTWork.h"
#include "images/TimAssembly.h"

#include <string>

namespace vu2 {

Bitmap DecodeImage(const Catalogue& cat, int n, const ImageChoice& choice)
{
    cat.CheckImageListed(n);
    const auto img = static_cast<size_t>(n);
    Bitmap out;
    switch (cat.ImageKind[img]) {
    case kImageTim: {
        // A palette number of 0 or below means no palette, so the texture is shown as 16-bit
        // colours.
        const int32_t palette = choice.Palette > 0 ? choice.Palette : kNoPalette;
        const Bytes tim = ReadyTIM(cat, static_cast<uint16_t>(n), palette, choice.Flags);
        TimToBitmap(tim, choice.ClutRow < 0 ? 0 : choice.ClutRow, out);
        break;
    }
    case kImageRaw: {
        Bytes raw = cat.EntryBytes(cat.ImageEntry[img]);
        if (cat.ImageCompressed[img] != 0)
            raw = LZSSDecode(raw);
        PXLToBitmap(raw, out);
        break;
    }
    case kImageSelfContained: {
        const int32_t palette = cat.ImageHasClut[img] == 1 ? kOwnPalette : kNoPalette;
        TimToBitmap(ReadyTIM(cat, static_cast<uint16_t>(n), palette, 2), 0, out);
        break;
    }
    default:
        break;
    }
    return out;
}

} // namespace vu2
