/*
 * Draws the sample pictures and turns them into the game's byte layouts. The pictures are
 * gradients overlaid with a grid and a label drawn from a small built-in bitmap font. Colours come
 * from a hue wheel, through HueColour, which also builds the 256-entry palettes. The pictures are
 * stored as 16-bit colour words, 8-bit indices or packed 4-bit indices, and palettes become the
 * same 16-bit words.
 */
#include "tools/SamplePictures.h"

#include "base/ByteOrder.h"
#include "images/Bitmap.h"

#include <cmath>
#include <stdexcept>

namespace samples {

namespace {

// One font character: its seven row bytes, from top to bottom.
struct GlyphRow {
    char Char;
    uint8_t Rows[7];
};

// Upper-case letters, digits and the few signs the labels use; lower case is drawn as upper case.
constexpr GlyphRow kFont[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
};

void PutWord(Bytes& out, uint16_t w)
{
    vu2::AppendLE16(out, w);
}

} // namespace

const uint8_t* Glyph(char c)
{
    // Lower case is folded to upper case. Any other character missing from the table, such as a
    // space, yields nullptr.
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    for (const GlyphRow& g : kFont)
        if (g.Char == c)
            return g.Rows;
    return nullptr;
}

uint32_t HueColour(double hue, double value)
{
    // Wraps the hue into [0, 1). A tiny negative hue can round up to exactly 1.0 here, so that h6
    // is 6; the % 6 then maps it to sector 0, which is red.
    hue -= std::floor(hue);
    const double h6 = hue * 6.0;
    const int sector = static_cast<int>(h6) % 6;
    const double f = h6 - std::floor(h6);
    const double rise = f, fall = 1.0 - f;
    double r = 0, g = 0, b = 0;
    // Each sixth of the wheel holds one channel full and ramps another. For example, a hue of 0.25
    // gives h6 = 1.5, which is sector 1 with f = 0.5, so r = 0.5, g = 1 and b = 0.
    switch (sector) {
    case 0:
        r = 1;
        g = rise;
        break;
    case 1:
        r = fall;
        g = 1;
        break;
    case 2:
        g = 1;
        b = rise;
        break;
    case 3:
        g = fall;
        b = 1;
        break;
    case 4:
        r = rise;
        b = 1;
        break;
    default:
        r = 1;
        b = fall;
        break;
    }
    // `value` scales all three channels, so 0 gives black whatever the hue.
    auto channel = [value](double x) { return static_cast<int>(std::lround(x * value * 255.0)); };
    return Rgb(channel(r), channel(g), channel(b));
}

Bytes Words16(const ColourPicture& picture)
{
    Bytes out;
    out.reserve(picture.Pixels.size() * 2);
    for (uint32_t rgb : picture.Pixels)
        PutWord(out, vu2::WordFromColour(rgb));
    return out;
}

Bytes Indices8(const IndexPicture& picture)
{
    return Bytes(picture.Pixels.begin(), picture.Pixels.end());
}

Bytes Indices4(const IndexPicture& picture)
{
    // An even width keeps the pixel count even, so Pixels[i + 1] always exists and no byte holds
    // pixels from two rows.
    if (picture.Width % 2 != 0)
        throw std::invalid_argument("a 4-bit picture needs an even width");
    Bytes out;
    out.reserve(picture.Pixels.size() / 2);
    for (size_t i = 0; i < picture.Pixels.size(); i += 2)
        out.push_back(static_cast<uint8_t>((picture.Pixels[i] & 0x0F) | ((picture.Pixels[i + 1] & 0x0F) << 4)));
    return out;
}

Bytes PaletteWords(std::span<const uint32_t> colours)
{
    Bytes out;
    out.reserve(colours.size() * 2);
    for (uint32_t rgb : colours)
        PutWord(out, vu2::WordFromColour(rgb));
    return out;
}

std::vector<uint32_t> RainbowPalette(double shift)
{
    std::vector<uint32_t> colours(256);
    // Entries 0 to 253 go once around the wheel from `shift`, while their brightness climbs from
    // 0.55 to 1.0 over every 32 entries. Entries 254 and 255 are white and black, kept outside the
    // gradient.
    for (int i = 0; i < 254; ++i)
        colours[i] = HueColour(shift + i / 254.0, 0.55 + 0.45 * (i % 32) / 31.0);
    colours[254] = Rgb(255, 255, 255);
    colours[255] = Rgb(0, 0, 0);
    return colours;
}

std::vector<uint32_t> RampPalette16x16()
{
    std::vector<uint32_t> colours;
    colours.reserve(256);
    for (int row = 0; row < 16; ++row)
        for (int k = 0; k < 16; ++k)
            colours.push_back(HueColour(row / 16.0, k / 15.0));
    return colours;
}

IndexPicture Texture4(int width, int height, std::string_view label)
{
    IndexPicture p(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.Set(x, y, static_cast<uint8_t>(x * 16 / width));
    DrawGrid<uint8_t>(p, 32, 15);
    DrawLabel<uint8_t>(p, 6, 6, label, 3, 0, 15);
    return p;
}

IndexPicture Texture8(int width, int height, std::string_view label)
{
    IndexPicture p(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.Set(x, y, static_cast<uint8_t>((x + y) * 253 / (width + height - 2)));
    DrawGrid<uint8_t>(p, 16, 254);
    DrawLabel<uint8_t>(p, 4, 4, label, 2, 255, 254);
    return p;
}

ColourPicture Picture16(int width, int height, std::string_view label)
{
    ColourPicture p(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Blue alternates between 160 and 40 in a checkerboard of 20-pixel squares.
            const int blue = ((x / 20 + y / 20) % 2) ? 160 : 40;
            // Red rises across the picture and green down it, each reaching 255 in the last column
            // or row.
            p.Set(x, y, Rgb(x * 255 / (width - 1), y * 255 / (height - 1), blue));
        }
    DrawGrid<uint32_t>(p, 40, Rgb(255, 255, 255));
    DrawLabel<uint32_t>(p, 8, 8, label, 3, Rgb(0, 0, 0), Rgb(255, 255, 255));
    return p;
}

} // namespace samples
