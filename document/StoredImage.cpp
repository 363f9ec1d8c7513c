#include "document/StoredImage.h"

#include "base/ByteOrder.h"
#include "base/Errors.h"
#include "compression/LZSSFlag.h"
#include "images/PXLWork.h"
#include "images/TIMVTWork.h"
#include "images/TimAssembly.h"
#include "images/TimLayout.h"

#include <algorithm>
#include <string>

namespace vu2 {

namespace {

constexpr size_t kColourTableEntries = 65536;

// Pixel values as the display reads them: once the data runs out, the value
// read last stands for the remaining pixels.
void ReadValues(std::span<const uint8_t> data, StoredPicture& p)
{
    const size_t count = p.Values.size();
    if (p.Depth == 16) {
        uint16_t word = 0;
        const size_t whole = std::min(count, data.size() / 2);
        for (size_t i = 0; i < whole; ++i)
            p.Values[i] = word = LoadLE16(data.data() + 2 * i);
        if (whole < count && data.size() % 2 == 1)
            word = static_cast<uint16_t>((word & 0xFF00) | data.back());
        std::fill(p.Values.begin() + static_cast<std::ptrdiff_t>(whole), p.Values.end(), word);
    } else if (p.Depth == 8) {
        const size_t whole = std::min(count, data.size());
        for (size_t i = 0; i < whole; ++i)
            p.Values[i] = data[i];
        std::fill(
            p.Values.begin() + static_cast<std::ptrdiff_t>(whole), p.Values.end(), whole > 0 ? data[whole - 1] : 0);
    } else {
        for (size_t i = 0; i < count; ++i) {
            const size_t at = i / 2;
            const uint8_t byte = at < data.size() ? data[at] : (data.empty() ? 0 : data.back());
            p.Values[i] = i % 2 == 0 ? byte & 0x0F : byte >> 4;
        }
    }
}

void WriteValues(const StoredPicture& p, Bytes& data)
{
    for (size_t i = 0; i < p.Values.size(); ++i) {
        const uint16_t v = p.Values[i];
        if (p.Depth == 16) {
            StoreLE16(data.data() + 2 * i, v);
        } else if (p.Depth == 8) {
            data[i] = static_cast<uint8_t>(v);
        } else {
            uint8_t& byte = data[i / 2];
            byte = i % 2 == 0 ? static_cast<uint8_t>((byte & 0xF0) | v) : static_cast<uint8_t>((byte & 0x0F) | v << 4);
        }
    }
}

void ReadClutRow(StoredImage& s)
{
    const size_t entries = s.Picture.Depth == 4 ? 16 : 256;
    const std::span<const uint8_t> colours(s.Source.data() + s.ClutAt, s.ClutBytes);
    s.Picture.Clut.assign(entries, kTransparentWord);
    const int64_t first = int64_t{s.ClutRow} * static_cast<int64_t>(entries);
    for (size_t e = 0; e < entries; ++e) {
        const int64_t index = first + static_cast<int64_t>(e);
        if (index < 0 || index >= static_cast<int64_t>(kColourTableEntries))
            continue;
        const size_t at = static_cast<size_t>(index) * 2;
        // A lone last byte is the low half of its colour, as the display reads it.
        if (at + 1 < colours.size())
            s.Picture.Clut[e] = LoadLE16(colours.data() + at);
        else if (at < colours.size())
            s.Picture.Clut[e] = colours[at];
    }
    s.ClutRowStored = first >= 0 && static_cast<size_t>(first + static_cast<int64_t>(entries)) * 2 <= colours.size();
}

// The TIM that ReadyTIM assembled: the header, a colour block for flags 8 and
// 9, then the image block.
void ReadTexture(StoredImage& s, uint8_t flags)
{
    const Bytes& tim = s.Source;
    size_t at = kTimHeaderSize;
    if (flags == kTimFlags4Bit || flags == kTimFlags8Bit) {
        const TimBlockFields clut = LoadTimBlockHeader(tim.data() + at);
        s.ClutAt = at + kTimBlockHeaderSize;
        s.ClutBytes = clut.Length - kTimBlockHeaderSize;
        at = s.ClutAt + s.ClutBytes;
    }
    const TimBlockFields image = LoadTimBlockHeader(tim.data() + at);
    s.PixelsAt = at + kTimBlockHeaderSize;
    s.PixelBytes = image.Length - kTimBlockHeaderSize;
    StoredPicture& p = s.Picture;
    p.Depth = flags == kTimFlags4Bit ? 4 : flags == kTimFlags8Bit ? 8 : 16;
    const int64_t width = int64_t{image.W} * (p.Depth == 4 ? 4 : p.Depth == 8 ? 2 : 1);
    const int64_t height = image.H;
    if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels)
        throw Error("Image " + std::to_string(s.Image) + " is " + std::to_string(width) + " x " + std::to_string(height)
            + " pixels, larger than the tool handles");
    p.Width = static_cast<int>(width);
    p.Height = static_cast<int>(height);
    p.Values.assign(static_cast<size_t>(width * height), 0);
    ReadValues(std::span(tim).subspan(s.PixelsAt, s.PixelBytes), p);
    if (p.Depth != 16)
        ReadClutRow(s);
}

// A write that would leave the entry's bytes and table words as they are.
bool Unchanged(const Catalogue& cat, const EntryUpdate& u)
{
    const auto e = static_cast<size_t>(u.Entry);
    const bool sameWords = cat.Kind != LoadedKind::Archive
        || (cat.DatP1[e] == u.P[0] && cat.DatP2[e] == u.P[1] && cat.DatP3[e] == u.P[2] && cat.DatP4[e] == u.P[3]);
    return sameWords && cat.DatSize[e] == u.Data.size() && cat.EntryBytes(u.Entry) == u.Data;
}

} // namespace

StoredImage ReadStoredImage(const Catalogue& cat, int n, const ImageChoice& choice)
{
    cat.CheckImageListed(n);
    const auto img = static_cast<size_t>(n);
    StoredImage s;
    s.Image = n;
    s.Kind = cat.ImageKind[img];
    switch (s.Kind) {
    case kImageTim: {
        s.PaletteArgument = choice.Palette > 0 ? choice.Palette : kNoPalette;
        const uint8_t flags = s.PaletteArgument == kNoPalette ? 2 : choice.Flags;
        s.ClutRow = choice.ClutRow < 0 ? 0 : choice.ClutRow;
        s.Source = ReadyTIM(cat, static_cast<uint16_t>(n), s.PaletteArgument, flags);
        ReadTexture(s, flags);
        break;
    }
    case kImageSelfContained: {
        s.PaletteArgument = cat.ImageHasClut[img] == 1 ? kOwnPalette : kNoPalette;
        const uint8_t flags = s.PaletteArgument == kOwnPalette ? kTimFlags8Bit : 2;
        s.Source = ReadyTIM(cat, static_cast<uint16_t>(n), s.PaletteArgument, flags);
        ReadTexture(s, flags);
        break;
    }
    case kImageRaw: {
        s.Source = cat.EntryBytes(cat.ImageEntry[img]);
        if (cat.ImageCompressed[img] != 0)
            s.Source = LZSSDecode(s.Source);
        StoredPicture& p = s.Picture;
        p.Width = kRawWidth;
        p.Height = kRawHeight;
        p.Values.assign(static_cast<size_t>(kRawWidth) * kRawHeight, 0);
        // Words the entry does not hold in full show black.
        const size_t words = std::min(p.Values.size(), s.Source.size() / 2);
        for (size_t i = 0; i < words; ++i)
            p.Values[i] = LoadLE16(s.Source.data() + 2 * i);
        s.PixelBytes = s.Source.size();
        break;
    }
    default:
        throw Error("Image " + std::to_string(n) + " is of a kind the tool shows no picture for");
    }
    return s;
}

std::vector<EntryUpdate> StoreImage(Catalogue& cat, const StoredImage& s)
{
    const StoredPicture& p = s.Picture;
    if (s.Kind == kImageRaw) {
        // Bytes past the picture stay as they were.
        Bytes raw = s.Source;
        raw.resize(std::max(raw.size(), kRawPictureBytes));
        WriteValues(p, raw);
        if (cat.Kind == LoadedKind::RawPicture) {
            if (raw == s.Source)
                return {};
            return {EntryUpdate{1, std::move(raw), {}}};
        }
        // The entry keeps its table words; a compressed entry is encoded again.
        const int k = cat.ImageEntry[static_cast<size_t>(s.Image)];
        if (k < 1 || k > cat.DatCount)
            throw Error("Image " + std::to_string(s.Image) + " names entry " + std::to_string(k)
                + ", which the file does not list");
        const auto e = static_cast<size_t>(k);
        std::vector<EntryUpdate> updates{
            {k, cat.ImageCompressed[static_cast<size_t>(s.Image)] == 1 ? LZSSEncode(raw) : raw,
                {cat.DatP1[e], cat.DatP2[e], cat.DatP3[e], cat.DatP4[e]}}};
        std::erase_if(updates, [&cat](const EntryUpdate& u) { return Unchanged(cat, u); });
        return updates;
    }

    // The TIM again, with the new values and CLUT row; the image block grows
    // to the picture's full size when its stored data was short.
    Bytes tim(s.Source.begin(), s.Source.begin() + static_cast<std::ptrdiff_t>(s.PixelsAt));
    if (p.Depth != 16) {
        for (size_t e = 0; e < p.Clut.size(); ++e) {
            const size_t at = s.ClutAt + (static_cast<size_t>(s.ClutRow) * p.Clut.size() + e) * 2;
            if (at + 2 > s.ClutAt + s.ClutBytes)
                break;
            StoreLE16(tim.data() + at, p.Clut[e]);
        }
    }
    const size_t bytesPerRow = p.Depth == 4 ? static_cast<size_t>(p.Width) / 2
                                            : static_cast<size_t>(p.Width) * static_cast<size_t>(p.Depth / 8);
    const size_t needed = bytesPerRow * static_cast<size_t>(p.Height);
    Bytes pixels(s.Source.begin() + static_cast<std::ptrdiff_t>(s.PixelsAt),
        s.Source.begin() + static_cast<std::ptrdiff_t>(s.PixelsAt + s.PixelBytes));
    pixels.resize(std::max(pixels.size(), needed));
    WriteValues(p, pixels);
    StoreLE32(
        tim.data() + s.PixelsAt - kTimBlockHeaderSize, static_cast<uint32_t>(pixels.size() + kTimBlockHeaderSize));
    tim.insert(tim.end(), pixels.begin(), pixels.end());

    std::vector<EntryUpdate> updates;
    // ReplaceTIM sets the table words it writes in the catalogue; they are the
    // words the TIM was assembled from, so the catalogue stays as it was.
    // A picture inside a compressed entry keeps the entry's table words,
    // which describe the entry, whether or not it has colours of its own.
    const int32_t palette = s.Kind == kImageSelfContained ? kOwnPalette : s.PaletteArgument;
    ReplaceTIM(cat, tim, s.Image, palette, [&updates](std::vector<EntryUpdate> all) { updates = std::move(all); });
    std::erase_if(updates, [&cat](const EntryUpdate& u) { return Unchanged(cat, u); });
    return updates;
}

} // namespace vu2
