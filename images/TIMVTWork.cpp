#include "images/TIMVTWork.h"

#include "base/ByteOrder.h"
#include "base/Errors.h"
#include "images/TimLayout.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace vu2 {

namespace {

constexpr size_t kColourTableEntries = 65536;
constexpr size_t kBlockHeader = kTimBlockHeaderSize;
constexpr size_t kBlockBytes = 2048; // 64 bytes by 32 rows
constexpr size_t kBlockRowBytes = 64;
constexpr size_t kBlockRows = 32;

struct BlockHeader {
    uint32_t Length = 0;
    uint16_t X = 0, Y = 0, W = 0, H = 0;
    // The data bytes the block claims; a length of 12 or less claims none.
    uint32_t DataLength() const { return Length > kBlockHeader ? Length - static_cast<uint32_t>(kBlockHeader) : 0; }
};

// Sequential little-endian reads that never leave the buffer. A header field
// the buffer cannot supply reads as 0, which gives an empty picture.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes)
        : m_bytes(bytes)
    {
    }

    size_t Remaining() const { return m_bytes.size() - m_pos; }
    std::span<const uint8_t> Rest() const { return m_bytes.subspan(m_pos); }
    void Skip(uint64_t count) { m_pos += static_cast<size_t>(std::min<uint64_t>(count, Remaining())); }

    uint32_t U32() { return static_cast<uint32_t>(Field(4)); }
    uint16_t U16() { return static_cast<uint16_t>(Field(2)); }

    BlockHeader Header()
    {
        BlockHeader h;
        h.Length = U32();
        h.X = U16();
        h.Y = U16();
        h.W = U16();
        h.H = U16();
        return h;
    }

private:
    uint64_t Field(size_t size)
    {
        const size_t have = std::min(size, Remaining());
        const uint64_t v = LoadLEBytes(m_bytes.data() + m_pos, have);
        m_pos += have;
        return v;
    }

    std::span<const uint8_t> m_bytes;
    size_t m_pos = 0;
};

// The colours a 4-bit or 8-bit pixel can name with this CLUT row, already
// converted; an index outside the table is black.
template <size_t N> std::array<uint32_t, N> RowColours(const std::vector<uint16_t>& table, int32_t clutRow)
{
    std::array<uint32_t, N> colours{};
    const int64_t first = static_cast<int64_t>(clutRow) * static_cast<int64_t>(N);
    for (size_t i = 0; i < N; ++i) {
        const int64_t index = first + static_cast<int64_t>(i);
        if (index >= 0 && index < static_cast<int64_t>(table.size()))
            colours[i] = ColourFromWord(table[static_cast<size_t>(index)]);
    }
    return colours;
}

// Each decoder below fills `px` from `src` in sequence; once `src` runs out,
// the value read last stays in effect for the remaining pixels.

void Decode16(std::span<const uint8_t> src, std::span<uint32_t> px)
{
    const size_t whole = std::min(px.size(), src.size() / 2);
    uint16_t word = 0;
    for (size_t i = 0; i < whole; ++i) {
        word = LoadLE16(src.data() + 2 * i);
        px[i] = ColourFromWord(word);
    }
    if (whole == px.size())
        return;
    // A final single byte replaces only the low half of the word.
    if (src.size() % 2 == 1)
        word = static_cast<uint16_t>((word & 0xFF00) | src.back());
    std::fill(px.begin() + static_cast<std::ptrdiff_t>(whole), px.end(), ColourFromWord(word));
}

void Decode24(std::span<const uint8_t> src, std::span<uint32_t> px)
{
    const size_t whole = std::min(px.size(), src.size() / 3);
    uint8_t rgb[3] = {0, 0, 0};
    for (size_t i = 0; i < whole; ++i) {
        std::memcpy(rgb, &src[3 * i], 3);
        px[i] = Rgb(rgb[0], rgb[1], rgb[2]);
    }
    if (whole == px.size())
        return;
    for (size_t b = 0; b < src.size() % 3; ++b)
        rgb[b] = src[3 * whole + b];
    std::fill(px.begin() + static_cast<std::ptrdiff_t>(whole), px.end(), Rgb(rgb[0], rgb[1], rgb[2]));
}

void Decode8(std::span<const uint8_t> src, const std::array<uint32_t, 256>& colours, std::span<uint32_t> px)
{
    const size_t whole = std::min(px.size(), src.size());
    for (size_t i = 0; i < whole; ++i)
        px[i] = colours[src[i]];
    const uint8_t last = whole > 0 ? src[whole - 1] : 0;
    std::fill(px.begin() + static_cast<std::ptrdiff_t>(whole), px.end(), colours[last]);
}

// The left pixel of each byte is its low nibble.
void Decode4(std::span<const uint8_t> src, const std::array<uint32_t, 16>& colours, std::span<uint32_t> px)
{
    const size_t bytes = px.size() / 2; // widths at 4 bits are multiples of 4
    const size_t whole = std::min(bytes, src.size());
    for (size_t i = 0; i < whole; ++i) {
        px[2 * i] = colours[src[i] & 0x0F];
        px[2 * i + 1] = colours[src[i] >> 4];
    }
    const uint8_t last = whole > 0 ? src[whole - 1] : 0;
    for (size_t i = whole; i < bytes; ++i) {
        px[2 * i] = colours[last & 0x0F];
        px[2 * i + 1] = colours[last >> 4];
    }
}

void CheckPictureSize(int64_t width, int64_t height)
{
    if (width == 0 || height == 0)
        return;
    if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels)
        throw Error("The TIM describes a picture of " + std::to_string(width) + " x " + std::to_string(height)
            + " pixels; pictures of at most " + std::to_string(kMaxPictureSide) + " pixels a side and "
            + std::to_string(kMaxPicturePixels) + " pixels in all can be shown");
}

// Shared walk of both directions: for every block, in storage order, the
// offset of its first row in row order and in storage order.
template <typename Copy> Bytes Reorder(std::span<const uint8_t> data, uint16_t width, uint16_t height, Copy copyBlock)
{
    const size_t blocksPerRow = width >> 5;
    const size_t groups = (static_cast<size_t>(height) + kBlockRows - 1) / kBlockRows;
    const size_t needed = BlockOrderBytes(width, height);
    if (data.size() < needed)
        throw StreamReadError();
    const size_t stride = blocksPerRow * kBlockRowBytes;
    Bytes out(needed);
    size_t stored = 0;
    for (size_t group = 0; group < groups; ++group)
        for (size_t bx = 0; bx < blocksPerRow; ++bx) {
            const size_t linear = group * kBlockRows * stride + bx * kBlockRowBytes;
            for (size_t row = 0; row < kBlockRows; ++row)
                copyBlock(data.data(), out.data(), linear + row * stride, stored + row * kBlockRowBytes);
            stored += kBlockBytes;
        }
    return out;
}

} // namespace

size_t BlockOrderBytes(uint16_t width, uint16_t height)
{
    // Columns past the last whole block are dropped; a started group of rows counts whole.
    const size_t groups = (static_cast<size_t>(height) + kBlockRows - 1) / kBlockRows;
    return groups * static_cast<size_t>(width >> 5) * kBlockBytes;
}

void TimToBitmap(std::span<const uint8_t> tim, int32_t clutRow, Bitmap& out)
{
    Reader in(tim);
    in.Skip(4);
    const uint32_t flags = in.U32();
    BlockHeader image = in.Header();

    std::vector<uint16_t> table;
    const bool palettised = flags == 8 || flags == 9;
    if (palettised) {
        // The stored colours fill the table from entry 0 whatever the CLUT's
        // own W and H say; colours past the table's end are skipped.
        table.assign(kColourTableEntries, 0);
        const uint32_t colourBytes = image.DataLength();
        const std::span<const uint8_t> colours = in.Rest().first(std::min<size_t>(colourBytes, in.Remaining()));
        const size_t used = std::min(colours.size(), kColourTableEntries * 2);
        for (size_t e = 0; e < used / 2; ++e)
            table[e] = LoadLE16(colours.data() + 2 * e);
        // A lone last byte is the low half of its colour.
        if (used % 2 == 1)
            table[used / 2] = colours[used - 1];
        in.Skip(colourBytes);
        image = in.Header();
    }

    int64_t width = 0;
    const int64_t height = image.H;
    switch (flags) {
    case 2:
        width = image.W;
        break;
    case 3:
        width = image.H == 0 ? 0 : image.DataLength() / (static_cast<int64_t>(image.H) * 3);
        break;
    case 8:
        width = int64_t{image.W} * 4;
        break;
    case 9:
        width = int64_t{image.W} * 2;
        break;
    default:
        break;
    }
    CheckPictureSize(width, height);

    out.Reset(static_cast<int>(width), static_cast<int>(height));
    const std::span<uint32_t> px(out.Pixels);
    if (px.empty())
        return;
    const std::span<const uint8_t> src = in.Rest();
    switch (flags) {
    case 2:
        Decode16(src, px);
        break;
    case 3:
        Decode24(src, px);
        break;
    case 8:
        Decode4(src, RowColours<16>(table, clutRow), px);
        break;
    case 9:
        Decode8(src, RowColours<256>(table, clutRow), px);
        break;
    default:
        break;
    }
}

Bytes UntileBlocks(std::span<const uint8_t> data, uint16_t width, uint16_t height)
{
    return Reorder(data, width, height, [](const uint8_t* from, uint8_t* to, size_t linear, size_t stored) {
        std::memcpy(to + linear, from + stored, kBlockRowBytes);
    });
}

Bytes TileBlocks(std::span<const uint8_t> data, uint16_t width, uint16_t height)
{
    return Reorder(data, width, height, [](const uint8_t* from, uint8_t* to, size_t linear, size_t stored) {
        std::memcpy(to + stored, from + linear, kBlockRowBytes);
    });
}

} // namespace vu2
