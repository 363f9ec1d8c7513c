#pragma once
// The decoded form of every picture the tool shows: 0x00RRGGBB pixels, row 0
// at the top, rows one after another with no padding.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vu2 {

struct Bitmap {
    int Width = 0, Height = 0;
    std::vector<uint32_t> Pixels;

    // No pixels at all: a picture the decoder could not give a size in both directions.
    bool Empty() const { return Pixels.empty(); }
    uint32_t At(int x, int y) const
    {
        return Pixels.at(static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(x));
    }
    // Sizes the picture and paints it black.
    void Reset(int width, int height)
    {
        Width = width;
        Height = height;
        Pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    }
};

constexpr uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
}

// The game's 16-bit colour word (red bits 0-4, green 5-9, blue 10-14) as shown
// on screen. Each channel is not scaled but taken as the bits that land in an
// 8-bit field when the word is shifted, so green and blue carry the top bits
// of their lower neighbour: that is how the pictures have always looked in the
// tool, and what a BMP written from them holds. Bit 15 (semi-transparency)
// changes nothing.
constexpr uint32_t ColourFromWord(uint16_t w)
{
    const uint32_t red = (static_cast<uint32_t>(w) * 8) & 0xFF;
    const uint32_t green = (static_cast<uint32_t>(w) >> 2) & 0xFF;
    const uint32_t blue = (static_cast<uint32_t>(w) >> 7) & 0xFF;
    return red << 16 | green << 8 | blue;
}

// Back to a colour word: the top five bits of each channel, bit 15 clear. For
// every word w, WordFromColour(ColourFromWord(w)) == (w & 0x7FFF).
constexpr uint16_t WordFromColour(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<uint16_t>((b >> 3) << 10 | (g >> 3) << 5 | (r >> 3));
}

constexpr uint16_t WordFromColour(uint32_t rgb)
{
    return WordFromColour(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb));
}

} // namespace vu2
