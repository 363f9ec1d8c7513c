/*
 * Turns catalogue image entries into TIM files and TIM files back into entries. ReadyTIM undoes
 * LZSS and then block order, and wraps the pixels with a chosen palette's CLUT, no CLUT, or the
 * colour table stored after the picture's own pixels. ReplaceTIM reads the incoming blocks with
 * TimBlocks and converts the image into the entry's stored form. It checks every bank slot size
 * before it changes any table words, then hands all updates to the writer in one call. In both
 * functions the palette argument alone decides which blocks are expected.
 */
#include "images/TimAssembly.h"

#include "base/ByteOrder.h"
#include "base/Errors.h"
#include "compression/LZSSFlag.h"
#include "images/TIMVTWork.h"
#include "images/TextureBank.h"
#include "images/TimLayout.h"

#include <limits>
#include <optional>
#include <string>

namespace vu2 {

namespace {

// These are the flags written when no palette is given.
constexpr uint8_t kTimFlags16Bit = 2;
constexpr size_t kBlockHeader = kTimBlockHeaderSize;
// Width of one block of a tiled texture, in 16-bit units.
constexpr uint16_t kTileWidthUnits = 32;

std::string Num(uint64_t v)
{
    return std::to_string(v);
}

void Put32(Bytes& out, uint32_t v)
{
    AppendLE32(out, v);
}

// The length field counts the 12 header bytes plus the data, so data over UINT32_MAX - 12 bytes
// would wrap the field; the check refuses it first.
void AppendBlock(Bytes& out, std::span<const uint8_t> data, uint16_t x, uint16_t y, uint16_t w, uint16_t h)
{
    if (data.size() > std::numeric_limits<uint32_t>::max() - kBlockHeader)
        throw Error("A TIM block holds at most 4 GiB; this one would hold " + Num(data.size()) + " bytes");
    AppendTimBlockHeader(out, {static_cast<uint32_t>(data.size() + kBlockHeader), x, y, w, h});
    out.insert(out.end(), data.begin(), data.end());
}

// Only TIM and self-contained kinds pass, and the entry must lie in 1..DatCount, so later indexing
// of the entry tables stays in range.
void CheckTexture(const Catalogue& cat, int n)
{
    cat.CheckImageListed(n);
    const auto kind = cat.ImageKind[static_cast<size_t>(n)];
    if (kind == kImageRaw)
        throw Error(
            "Image " + std::to_string(n) + " is a raw picture, not a texture; it goes out and comes back as BMP");
    if (kind != kImageTim && kind != kImageSelfContained)
        throw Error("Image " + std::to_string(n) + " is of kind " + std::to_string(kind) + ", which holds no texture");
    const int k = cat.ImageEntry[static_cast<size_t>(n)];
    if (k < 1 || k > cat.DatCount)
        throw Error(
            "Image " + std::to_string(n) + " names entry " + std::to_string(k) + ", which the file does not list");
}

// Returns the DAT entry that holds palette p, after checking both the palette number and the entry
// it names.
int PaletteEntry(const Catalogue& cat, int32_t p)
{
    if (p < 1 || p > cat.PalCount)
        throw Error("Palette " + std::to_string(p) + " does not exist; the file lists " + std::to_string(cat.PalCount)
            + " palettes");
    const int q = cat.PalEntry[static_cast<size_t>(p)];
    if (q < 1 || q > cat.DatCount)
        throw Error(
            "Palette " + std::to_string(p) + " names entry " + std::to_string(q) + ", which the file does not list");
    return q;
}

// Any value at or above kOwnPalette passes. The callers then read a positive value as a palette
// number, kNoPalette as no palette, and anything else as the picture's own.
void CheckPaletteArgument(int32_t indexPal)
{
    if (indexPal < kOwnPalette)
        throw Error("Palette argument " + std::to_string(indexPal)
            + " is none of: a palette number, 0 (no palette), -1 (the picture's own)");
}

struct Block {
    uint16_t X = 0, Y = 0, W = 0, H = 0;
    Bytes Data;
};

// The blocks of an incoming TIM, read in order from byte 8 (the ID and the
// flags are not examined: the palette argument decides what is expected).
class TimBlocks {
public:
    TimBlocks(std::span<const uint8_t> tim, std::string expected)
        : m_tim(tim)
        , m_expected(std::move(expected))
    {
    }

    // Example: in a 100-byte TIM, a block at byte 8 stating length 60 has 48 data bytes with 80
    // left, so it is taken and the next block is read from byte 68.
    Block Next(const char* what)
    {
        const size_t at = m_pos;
        // m_pos only ever moves to the end of data already checked, so it never passes the
        // buffer's end and `left` cannot wrap.
        if (m_tim.size() < at + kBlockHeader)
            throw Error("The TIM file holds " + Num(m_tim.size()) + " bytes and ends before its " + what
                + " block header at byte " + Num(at) + "; " + m_expected);
        const uint8_t* h = m_tim.data() + at;
        const TimBlockFields header = LoadTimBlockHeader(h);
        const uint32_t length = header.Length;
        if (length <= kBlockHeader)
            throw Error(std::string("The TIM file's ") + what + " block at byte " + Num(at) + " states a length of "
                + Num(length) + "; a block is 12 header bytes and at least one byte of data");
        const size_t dataBytes = length - kBlockHeader;
        const size_t left = m_tim.size() - at - kBlockHeader;
        if (dataBytes > left)
            throw Error(std::string("The TIM file's ") + what + " block at byte " + Num(at) + " states "
                + Num(dataBytes) + " bytes of data, but the file ends after " + Num(left) + " of them");
        Block b;
        b.X = header.X;
        b.Y = header.Y;
        b.W = header.W;
        b.H = header.H;
        b.Data.assign(h + kBlockHeader, h + kBlockHeader + dataBytes);
        m_pos = at + kBlockHeader + dataBytes;
        return b;
    }

private:
    std::span<const uint8_t> m_tim;
    std::string m_expected;
    // Blocks start after the 8 bytes of ID and flags.
    size_t m_pos = kTimHeaderSize;
};

// Image data in the form the entry keeps: block order with the incoming
// TIM's own sizes, then LZSS when the entry is compressed.
Bytes StoredForm(const Catalogue& cat, int n, const Block& image)
{
    const auto img = static_cast<size_t>(n);
    Bytes data = image.Data;
    if (cat.ImageTiled[img] == 1) {
        // Blocks are 32 units wide and only whole ones are stored: any other
        // width would lose the columns past the last whole block.
        if (image.W < kTileWidthUnits || image.W % kTileWidthUnits != 0)
            throw Error("The TIM's image is " + Num(image.W) + " units wide; image " + Num(static_cast<uint64_t>(n))
                + " is stored in blocks of " + Num(kTileWidthUnits)
                + " units, so its width must be a multiple "
                  "of "
                + Num(kTileWidthUnits) + " units (32, 64, 96, ...). Nothing was written");
        // Example: 64 x 64 units gives 2 groups of rows times 2 block columns times 2048, which is
        // 8192 bytes, one ITEM.DAT image.
        const size_t needed = BlockOrderBytes(image.W, image.H);
        if (data.size() < needed)
            throw Error("The TIM's image of " + Num(image.W) + " x " + Num(image.H) + " units holds " + Num(data.size())
                + " bytes of pixels; stored in blocks of 32 rows it needs " + Num(needed));
        data = TileBlocks(data, image.W, image.H);
    }
    // Compression comes after tiling, the reverse of the order ReadyTIM undoes them.
    if (cat.ImageCompressed[img] == 1)
        data = LZSSEncode(data);
    return data;
}

// A bank's records have fixed slots: anything else would shift every later
// record off its 2048-byte place, which the game does not look for.
void CheckBankSlot(const Catalogue& cat, int entry, size_t size)
{
    // Files other than the two banks have no fixed slots and pass unchecked.
    if (cat.Kind != LoadedKind::ItemBank && cat.Kind != LoadedKind::FileBank)
        return;
    const BankLayout layout = LayoutOf(cat.Kind == LoadedKind::ItemBank ? BankKind::Item : BankKind::File);
    // OpenBank gives palettes even entry numbers.
    const bool palette = entry % 2 == 0;
    const size_t slot = palette ? kBankPaletteBytes : layout.ImageBytes;
    if (size == slot)
        return;
    const std::string what = palette ? "palette" : "image";
    throw Error(std::string(layout.Name) + " keeps exactly " + Num(slot) + " bytes for each " + what
        + (palette ? " (256 colours)" : " (64 x " + Num(layout.ImageHeight) + " units, 8 bits per pixel)")
        + "; the TIM's " + what + " gives " + Num(size) + " bytes. Nothing was written");
}

} // namespace

Bytes ReadyTIM(const Catalogue& cat, uint16_t n, int32_t indexPal, uint8_t bpp)
{
    // Decompression must come before untiling, because the stored form was tiled first and
    // compressed second.
    CheckTexture(cat, n);
    CheckPaletteArgument(indexPal);
    const auto img = static_cast<size_t>(n);
    const int k = cat.ImageEntry[img];

    Bytes pixels = cat.EntryBytes(k);
    if (cat.ImageCompressed[img] == 1)
        pixels = LZSSDecode(pixels);
    if (cat.ImageTiled[img] == 1)
        pixels = UntileBlocks(pixels, cat.ImageW[img], cat.ImageH[img]);

    Bytes tim;
    Put32(tim, kTimId);
    // The caller's bpp becomes the flags, and the CLUT block carries the palette's own table
    // position and size.
    if (indexPal > 0) {
        const Bytes colours = cat.EntryBytes(PaletteEntry(cat, indexPal));
        const auto p = static_cast<size_t>(indexPal);
        // The 32 spare bytes cover the 8-byte TIM header and two 12-byte block headers; the 20
        // below cover the header and one block header.
        tim.reserve(pixels.size() + colours.size() + 32);
        Put32(tim, bpp);
        AppendBlock(tim, colours, cat.PalX[p], cat.PalY[p], cat.PalW[p], cat.PalH[p]);
    } else if (indexPal == kNoPalette) {
        tim.reserve(pixels.size() + 20);
        Put32(tim, kTimFlags16Bit);
    } else {
        // The picture's own 256 x 1 colour table follows its pixels.
        const size_t clutAt = cat.ImageClutOffset[img];
        Bytes colours;
        // When the offset is at or past the end of the pixels, the CLUT block has no data and
        // every byte stays in the image block.
        if (clutAt < pixels.size()) {
            colours.assign(pixels.begin() + static_cast<std::ptrdiff_t>(clutAt), pixels.end());
            pixels.resize(clutAt);
        }
        tim.reserve(pixels.size() + colours.size() + 32);
        Put32(tim, kTimFlags8Bit);
        AppendBlock(tim, colours, 0, 0, 256, 1);
    }
    // The image block always comes last, after any CLUT block.
    AppendBlock(tim, pixels, cat.ImageX[img], cat.ImageY[img], cat.ImageW[img], cat.ImageH[img]);
    return tim;
}

// `write` is called once with every update; the catalogue's table words are set just before that
// call.
void ReplaceTIM(Catalogue& cat, std::span<const uint8_t> tim, int n, int32_t indexPal, const EntryWriter& write)
{
    CheckTexture(cat, n);
    CheckPaletteArgument(indexPal);
    const auto img = static_cast<size_t>(n);
    const int k = cat.ImageEntry[img];
    const auto entryK = static_cast<size_t>(k);

    // Everything is prepared before the one write: after it the catalogue
    // describes the rewritten file, and nothing may be read from it.
    std::vector<EntryUpdate> writes;
    if (indexPal > 0) {
        const int q = PaletteEntry(cat, indexPal);
        // With a chosen palette the image goes to entry k and the CLUT to the palette's entry q,
        // each taking its block's X, Y, W and H as table words.
        TimBlocks blocks(tim, "with a palette chosen the file must hold a CLUT block and an image block");
        Block clut = blocks.Next("CLUT");
        const Block image = blocks.Next("image");
        writes.push_back({k, StoredForm(cat, n, image), {image.X, image.Y, image.W, image.H}});
        // Palettes are stored as they come, never compressed.
        writes.push_back({q, std::move(clut.Data), {clut.X, clut.Y, clut.W, clut.H}});
    } else if (indexPal == kNoPalette) {
        // Whatever the flags say, the block after them is the image.
        TimBlocks blocks(tim, "the file must hold an image block");
        const Block image = blocks.Next("image");
        writes.push_back({k, StoredForm(cat, n, image), {image.X, image.Y, image.W, image.H}});
    } else {
        // The entry keeps its table words: they describe the compressed
        // entry, not the picture.
        const bool ownClut = cat.ImageHasClut[img] == 1;
        TimBlocks blocks(
            tim, ownClut ? "this picture needs a CLUT block and an image block" : "the file must hold an image block");
        std::optional<Block> clut;
        if (ownClut)
            clut = blocks.Next("CLUT");
        Block image = blocks.Next("image");
        if (clut)
            image.Data.insert(image.Data.end(), clut->Data.begin(), clut->Data.end());
        writes.push_back(
            {k, LZSSEncode(image.Data), {cat.DatP1[entryK], cat.DatP2[entryK], cat.DatP3[entryK], cat.DatP4[entryK]}});
    }
    // Every size is checked before any table word changes, so a refused bank write leaves the
    // catalogue as it was.
    for (const EntryUpdate& w : writes)
        CheckBankSlot(cat, w.Entry, w.Data.size());

    for (const EntryUpdate& w : writes) {
        const auto e = static_cast<size_t>(w.Entry);
        cat.DatP1[e] = w.P[0];
        cat.DatP2[e] = w.P[1];
        cat.DatP3[e] = w.P[2];
        cat.DatP4[e] = w.P[3];
    }
    write(std::move(writes));
}

} // namespace vu2
