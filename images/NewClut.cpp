/*
 * Builds a CLUT row for an edited picture by handing its pixels, alpha included, to libimagequant
 * and turning the palette it finds into colour words. The quantiser's attribute, image and result
 * are each held by a unique_ptr with LiqFree, so a throw at any step releases what was already
 * created. The result must exist before its palette is read.
 */
#include "images/NewClut.h"

#include "base/Errors.h"
#include "images/ColourMapping.h"

#include <libimagequant.h>

#include <memory>
#include <string>

namespace vu2 {

namespace {

struct LiqFree {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
    void operator()(liq_image* p) const { liq_image_destroy(p); }
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};

} // namespace

std::vector<uint16_t> BuildClut(const PngPicture& png, size_t entries)
{
    // The check accepts any count from 2 to 256 and refuses everything else before any pixel is
    // read.
    if (entries < 2 || entries > 256)
        throw Error("A CLUT row holds 16 or 256 colours, not " + std::to_string(entries));
    const size_t count = png.Colours.Pixels.size();
    std::vector<liq_color> rgba(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t rgb = png.Colours.Pixels[i];
        rgba[i] = {static_cast<unsigned char>(rgb >> 16), static_cast<unsigned char>(rgb >> 8),
            static_cast<unsigned char>(rgb), png.Alpha[i]};
    }
    std::unique_ptr<liq_attr, LiqFree> attr(liq_attr_create());
    if (!attr)
        throw Error("The colour quantiser could not be started");
    liq_set_max_colors(attr.get(), static_cast<int>(entries));
    std::unique_ptr<liq_image, LiqFree> image(
        liq_image_create_rgba(attr.get(), rgba.data(), png.Colours.Width, png.Colours.Height, 0));
    if (!image)
        throw Error("The colour quantiser does not take a picture of " + std::to_string(png.Colours.Width) + " x "
            + std::to_string(png.Colours.Height) + " pixels");
    liq_result* raw = nullptr;
    if (liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK || !raw)
        throw Error("The colour quantiser found no CLUT for the picture");
    std::unique_ptr<liq_result, LiqFree> result(raw);
    const liq_palette* palette = liq_get_palette(result.get());

    // Every entry starts as the transparent word, so palette slots the quantiser does not fill,
    // and colours with alpha below 128, stay transparent. An opaque colour whose nearest word is
    // 0x0000 is stored as 0x8000 instead, so it never turns transparent.
    std::vector<uint16_t> clut(entries, kTransparentWord);
    for (unsigned e = 0; e < palette->count && e < entries; ++e) {
        const liq_color& c = palette->entries[e];
        if (c.a < 128)
            continue;
        const uint16_t word = NearestWord(Rgb(c.r, c.g, c.b));
        clut[e] = word == kTransparentWord ? kOpaqueBlackWord : word;
    }
    return clut;
}

} // namespace vu2
