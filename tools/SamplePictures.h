#pragma once
// Pictures for the sample files. They are drawn so that a wrong decode shows at
// a glance: a grid breaks where tiled blocks land in the wrong place, letters
// come out mirrored or smeared when nibbles, rows or colour bits are mixed up,
// and gradients run the wrong way when channels are swapped.
#include "base/Stream.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace samples {

using vu2::Bytes;

template <typename T> struct Canvas {
    Canvas(int width, int height, T fill = T{})
        : Width(width)
        , Height(height)
        , Pixels(static_cast<size_t>(width) * height, fill)
    {
    }

    void Set(int x, int y, T value)
    {
        if (x >= 0 && y >= 0 && x < Width && y < Height)
            Pixels[static_cast<size_t>(y) * Width + x] = value;
    }
    T At(int x, int y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }

    int Width;
    int Height;
    std::vector<T> Pixels;
};

using IndexPicture = Canvas<uint8_t>; // palette indices
using ColourPicture = Canvas<uint32_t>; // 0xRRGGBB

constexpr uint32_t Rgb(int r, int g, int b)
{
    return (static_cast<uint32_t>(r & 0xFF) << 16) | (static_cast<uint32_t>(g & 0xFF) << 8)
        | static_cast<uint32_t>(b & 0xFF);
}

// Fully saturated colour of hue `hue` (0..1, wrapping) at brightness `value` (0..1).
uint32_t HueColour(double hue, double value);

template <typename T> void FillRect(Canvas<T>& c, int x, int y, int w, int h, T value)
{
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            c.Set(i, j, value);
}

// Lines every `step` pixels, plus the right and bottom edges, so a picture cut
// or shifted by a block shows a broken or missing line.
template <typename T> void DrawGrid(Canvas<T>& c, int step, T value)
{
    for (int y = 0; y < c.Height; ++y)
        for (int x = 0; x < c.Width; ++x)
            if (x % step == 0 || y % step == 0 || x == c.Width - 1 || y == c.Height - 1)
                c.Set(x, y, value);
}

// One 5x7 glyph: seven rows, bit 4 the leftmost pixel. Unknown characters are blank.
const uint8_t* Glyph(char c);

// Text in the 5x7 font, each font pixel drawn as a `scale` x `scale` square,
// on a filled box one font pixel wider than the text on each side.
template <typename T> void DrawLabel(Canvas<T>& c, int x, int y, std::string_view text, int scale, T ink, T paper)
{
    const int advance = 6 * scale;
    FillRect(c, x, y, static_cast<int>(text.size()) * advance + scale, 9 * scale, paper);
    for (size_t k = 0; k < text.size(); ++k) {
        const uint8_t* rows = Glyph(text[k]);
        if (!rows)
            continue;
        const int left = x + scale + static_cast<int>(k) * advance;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (rows[row] & (0x10 >> col))
                    FillRect(c, left + col * scale, y + scale + row * scale, scale, scale, ink);
    }
}

// Little-endian colour words (the game's 16-bit colours), rows top to bottom.
Bytes Words16(const ColourPicture& picture);
// One index per byte.
Bytes Indices8(const IndexPicture& picture);
// Two indices per byte, the left pixel in the low nibble; the width must be even.
Bytes Indices4(const IndexPicture& picture);
// A colour table: one colour word per colour.
Bytes PaletteWords(std::span<const uint32_t> colours);

// --- the pictures of the samples -------------------------------------------

// A 256-colour rainbow, rotated by `shift` so each bank record looks different;
// index 254 is white and 255 black for grid and text.
std::vector<uint32_t> RainbowPalette(double shift);
// 16 rows of 16 colours, each row a dark-to-bright ramp of its own hue: at 4 bits
// a texture drawn with row r is tinted by r's hue.
std::vector<uint32_t> RampPalette16x16();

// Sixteen vertical bands 0..15, a grid in 15 and `label` in 0 on 15.
IndexPicture Texture4(int width, int height, std::string_view label);
// A diagonal sweep through indices 0..253, a grid in 254 and `label` in 255 on 254.
IndexPicture Texture8(int width, int height, std::string_view label);
// Red rising to the right, green rising downwards, blue in a checkerboard; a white grid and `label`.
ColourPicture Picture16(int width, int height, std::string_view label);

} // namespace samples
