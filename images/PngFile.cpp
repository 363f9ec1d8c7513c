#include "images/PngFile.h"

#include "base/Errors.h"
#include "images/TIMVTWork.h"

#include <spng.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace vu2 {

namespace {

struct ContextFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

Context NewContext(int flags)
{
    Context ctx(spng_ctx_new(flags));
    if (!ctx)
        throw Error("No memory for a PNG file");
    return ctx;
}

std::string Size(int64_t w, int64_t h)
{
    return std::to_string(w) + " x " + std::to_string(h);
}

// Ancillary chunks (text, profiles) are not needed for the pixels; a damaged
// or oversized one must not stop the picture from being read, nor make the
// reader hold megabytes for it.
constexpr size_t kChunkLimit = size_t{1} << 20;
constexpr size_t kChunkCacheLimit = size_t{4} << 20;

} // namespace

Bytes EncodePng(const Bitmap& bitmap, std::span<const uint8_t> alpha, PngRows filter)
{
    if (bitmap.Empty())
        throw Error("A picture of " + Size(bitmap.Width, bitmap.Height) + " pixels cannot be saved as PNG");
    const bool withAlpha = !alpha.empty();
    if (withAlpha && alpha.size() != bitmap.Pixels.size())
        throw Error("The transparency of a picture must give one value for each of its pixels");
    const size_t channels = withAlpha ? 4 : 3;
    Bytes rows(bitmap.Pixels.size() * channels);
    for (size_t i = 0, o = 0; i < bitmap.Pixels.size(); ++i) {
        const uint32_t rgb = bitmap.Pixels[i];
        rows[o++] = static_cast<uint8_t>(rgb >> 16);
        rows[o++] = static_cast<uint8_t>(rgb >> 8);
        rows[o++] = static_cast<uint8_t>(rgb);
        if (withAlpha)
            rows[o++] = alpha[i];
    }

    Context ctx = NewContext(SPNG_CTX_ENCODER);
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    // The tool's PNGs are intermediates that go back into the game file: a
    // whole archive's worth is written at once, and a few per cent of size is
    // not worth several times the time of the fastest zlib level, nor of
    // trying every row filter where one fixed choice (PngRows) suits.
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_set_option(
        ctx.get(), SPNG_FILTER_CHOICE, filter == PngRows::Plain ? SPNG_DISABLE_FILTERING : SPNG_FILTER_CHOICE_SUB);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(bitmap.Width);
    ihdr.height = static_cast<uint32_t>(bitmap.Height);
    ihdr.bit_depth = 8;
    ihdr.color_type = withAlpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
    int ret = spng_set_ihdr(ctx.get(), &ihdr);
    if (ret == 0)
        ret = spng_encode_image(ctx.get(), rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (ret != 0)
        throw Error("A picture of " + Size(bitmap.Width, bitmap.Height)
            + " pixels could not be encoded as PNG: " + spng_strerror(ret));
    size_t size = 0;
    int error = 0;
    void* buffer = spng_get_png_buffer(ctx.get(), &size, &error);
    if (!buffer)
        throw Error(std::string("The PNG encoder gave no file: ") + spng_strerror(error));
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    Bytes png(bytes, bytes + size);
    std::free(buffer);
    return png;
}

PngPicture DecodePng(std::span<const uint8_t> png, const std::string& what)
{
    Context ctx = NewContext(0);
    spng_set_image_limits(ctx.get(), static_cast<uint32_t>(kMaxPictureSide), static_cast<uint32_t>(kMaxPictureSide));
    spng_set_chunk_limits(ctx.get(), kChunkLimit, kChunkCacheLimit);
    // A wrong checksum in a chunk the pixels depend on (palette, image data,
    // or the zlib stream inside it) would put wrong colours into the game
    // file; one in a text or profile chunk costs nothing, so that chunk is
    // dropped and the picture read.
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    int ret = spng_set_png_buffer(ctx.get(), png.data(), png.size());
    spng_ihdr ihdr{};
    if (ret == 0)
        ret = spng_get_ihdr(ctx.get(), &ihdr);
    if (ret != 0)
        throw Error(what + " is no PNG file that can be read (" + spng_strerror(ret) + ")");
    const int64_t w = ihdr.width, h = ihdr.height;
    if (w * h > kMaxPicturePixels)
        throw Error(what + " is a picture of " + Size(w, h) + " pixels; pictures of at most "
            + std::to_string(kMaxPicturePixels) + " pixels can be read");
    // 8-bit RGB and RGBA rows (what every export writes, and most editors)
    // are taken as they are stored, saving the library a pass that widens
    // each pixel; other kinds are widened to RGBA by the library.
    spng_trns trns{};
    const bool rgbRows = ihdr.bit_depth == 8 && ihdr.interlace_method == 0
        && (ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA
            || (ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR && spng_get_trns(ctx.get(), &trns) == SPNG_ECHUNKAVAIL));
    const int format = rgbRows ? SPNG_FMT_PNG : SPNG_FMT_RGBA8;
    const size_t channels = rgbRows && ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR ? 3 : 4;
    size_t size = 0;
    ret = spng_decoded_image_size(ctx.get(), format, &size);
    std::unique_ptr<uint8_t[]> pixels;
    if (ret == 0 && size != static_cast<size_t>(w * h) * channels)
        ret = SPNG_EINTERNAL;
    if (ret == 0) {
        pixels.reset(new uint8_t[size]);
        ret = spng_decode_image(ctx.get(), pixels.get(), size, format, rgbRows ? 0 : SPNG_DECODE_TRNS);
    }
    if (ret != 0)
        throw Error(what + " is a damaged PNG file (" + spng_strerror(ret) + ")");

    PngPicture out;
    out.Colours.Reset(static_cast<int>(w), static_cast<int>(h));
    out.Alpha.resize(out.Colours.Pixels.size());
    for (size_t i = 0; i < out.Alpha.size(); ++i) {
        const uint8_t* p = &pixels[channels * i];
        out.Colours.Pixels[i] = Rgb(p[0], p[1], p[2]);
        out.Alpha[i] = channels == 4 ? p[3] : 0xFF;
    }
    return out;
}

} // namespace vu2
