#include "images/TIMVTWork.h"

#include "base/Errors.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/TimBuilder.h"

#include <gtest/gtest.h>

namespace vu2 {
namespace {

using test::BuildTim;
using test::Pattern;
using test::TimBlock;
using test::Words;

Bitmap Decode(const Bytes& tim, int32_t clutRow = 0)
{
    Bitmap out;
    TimToBitmap(tim, clutRow, out);
    return out;
}

// Colour i of the CLUT is the word i + 1 (so none is black), shown as:
uint32_t ClutColour(uint32_t i)
{
    return ColourFromWord(static_cast<uint16_t>(i + 1));
}

TimBlock Clut(uint16_t w, uint16_t h, size_t colours)
{
    std::vector<uint16_t> words(colours);
    for (size_t i = 0; i < colours; ++i)
        words[i] = static_cast<uint16_t>(i + 1);
    return {0, 480, w, h, Words(words)};
}

TEST(TimToBitmap, ColourWordsConvertExactly)
{
    const struct {
        uint16_t word;
        uint32_t rgb;
    } cases[] = {
        {0x7FFF, 0xF8FFFF},
        {0x001F, 0xF80700},
        {0x03E0, 0x00F807},
        {0x7C00, 0x0000F8},
        {0x4210, 0x808484},
        {0x8000, 0x000000},
        {0xFFFF, 0xF8FFFF},
    };
    std::vector<uint16_t> words;
    for (const auto& c : cases)
        words.push_back(c.word);
    const Bitmap bmp = Decode(BuildTim(2, std::nullopt, {0, 0, static_cast<uint16_t>(words.size()), 1, Words(words)}));
    ASSERT_EQ(bmp.Width, static_cast<int>(words.size()));
    for (size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(bmp.Pixels[i], cases[i].rgb) << std::hex << cases[i].word;
}

TEST(TimToBitmap, EachDepthGivesItsSizeAndColours)
{
    // 16-bit and 24-bit read their pixels directly; 8-bit names a colour by a
    // byte, 4-bit by a nibble, the left pixel in the low one.
    const Bytes pixels16 = Words(std::vector<uint16_t>(320 * 240, 0x001F));
    const Bitmap direct16 = Decode(BuildTim(2, std::nullopt, {0, 0, 320, 240, pixels16}));
    EXPECT_EQ(direct16.Width, 320);
    EXPECT_EQ(direct16.Height, 240);
    EXPECT_EQ(direct16.Pixels.back(), 0xF80700u);

    // 24-bit: width = data bytes / (H * 3); bytes red, green, blue.
    const Bitmap direct24 = Decode(
        BuildTim(3, std::nullopt, {0, 0, 99, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}}));
    EXPECT_EQ(direct24.Width, 3);
    EXPECT_EQ(direct24.Height, 2);
    EXPECT_EQ(direct24.At(0, 0), 0x010203u);
    EXPECT_EQ(direct24.At(2, 1), 0x101112u);

    const Bitmap eight = Decode(BuildTim(9, Clut(256, 1, 256), {0, 0, 64, 64, Pattern(64 * 64 * 2, 3)}));
    EXPECT_EQ(eight.Width, 128);
    EXPECT_EQ(eight.Height, 64);
    const Bytes indices = Pattern(64 * 64 * 2, 3);
    for (size_t i : {size_t{0}, size_t{1}, size_t{5000}, indices.size() - 1})
        EXPECT_EQ(eight.Pixels[i], ClutColour(indices[i]));

    Bytes nibbles(16 * 2 * 8, 0);
    nibbles[0] = 0x21;
    const Bitmap four = Decode(BuildTim(8, Clut(16, 1, 16), {0, 0, 16, 8, nibbles}));
    EXPECT_EQ(four.Width, 64);
    EXPECT_EQ(four.Height, 8);
    EXPECT_EQ(four.At(0, 0), ClutColour(1));
    EXPECT_EQ(four.At(1, 0), ClutColour(2));
    EXPECT_EQ(four.At(2, 0), ClutColour(0));
}

TEST(TimToBitmap, ClutRowCountsGroupsOfStoredColours)
{
    // One CLUT row of 256 colours: at 4 bits row 3 is colours 48-63; at 8 bits
    // over 512 stored colours row 1 is colours 256-511.
    Bytes nibbles(8, 0);
    nibbles[0] = 0xF0;
    const Bitmap four = Decode(BuildTim(8, Clut(256, 1, 256), {0, 0, 4, 1, nibbles}), 3);
    EXPECT_EQ(four.At(0, 0), ClutColour(48));
    EXPECT_EQ(four.At(1, 0), ClutColour(63));

    const Bitmap eight = Decode(BuildTim(9, Clut(256, 2, 512), {0, 0, 1, 1, {0, 255}}), 1);
    EXPECT_EQ(eight.At(0, 0), ClutColour(256));
    EXPECT_EQ(eight.At(1, 0), ClutColour(511));
}

TEST(TimToBitmap, ColoursOutsideTheClutOrTableAreBlack)
{
    const struct {
        const char* name;
        uint32_t flags;
        int32_t clutRow;
        uint8_t pixel;
    } cases[] = {
        {"entry the CLUT did not fill", 9, 0, 200}, // 16 colours stored
        {"negative row at 8 bits", 9, -1, 0},
        {"row past the table at 8 bits", 9, 256, 0},
        {"row past the table at 4 bits", 8, 4096, 0},
        {"huge row", 9, 0x7FFFFFFF, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bitmap bmp = Decode(BuildTim(c.flags, Clut(16, 1, 16), {0, 0, 1, 1, {c.pixel, c.pixel}}), c.clutRow);
        ASSERT_FALSE(bmp.Empty());
        EXPECT_EQ(bmp.Pixels[0], 0u);
    }
}

TEST(TimToBitmap, ColoursBeyondTheTableAreSkipped)
{
    // 65536 + 16 colours: the table ends with colour 65535, the 16 extra ones
    // are dropped, and the image block after them is still found.
    std::vector<uint16_t> words(65536 + 16, 0x7C00);
    for (size_t i = 0; i < 65536; ++i)
        words[i] = static_cast<uint16_t>(i + 1);
    const Bytes tim = BuildTim(9, TimBlock{0, 0, 256, 257, Words(words)}, {0, 0, 1, 2, {254, 0, 1, 2}});
    const Bitmap bmp = Decode(tim, 255);
    ASSERT_EQ(bmp.Width, 2);
    ASSERT_EQ(bmp.Height, 2);
    EXPECT_EQ(bmp.At(0, 0), ColourFromWord(65535));
    EXPECT_EQ(bmp.At(1, 0), ColourFromWord(65281));
    EXPECT_EQ(bmp.At(1, 1), ColourFromWord(65283));
}

TEST(TimToBitmap, PicturesWithoutPixels)
{
    const struct {
        const char* name;
        uint32_t flags;
        bool clut;
        uint16_t w, h;
    } cases[] = {
        {"4 bits without CLUT", 0, false, 4, 4},
        {"8 bits without CLUT", 1, false, 4, 4},
        {"unknown flags", 0x10009, true, 4, 4},
        {"width 0", 2, false, 0, 4},
        {"height 0", 9, true, 4, 0},
        {"24 bits, height 0", 3, false, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clut = c.clut ? std::optional<TimBlock>(Clut(16, 1, 16)) : std::nullopt;
        EXPECT_TRUE(Decode(BuildTim(c.flags, clut, {0, 0, c.w, c.h, Pattern(64)})).Empty());
    }
    // Not even a whole header: nothing to read, nothing shown.
    EXPECT_TRUE(Decode({0x10, 0, 0, 0, 2, 0, 0, 0, 20}).Empty());
}

TEST(TimToBitmap, ShortPixelDataRepeatsTheLastValue)
{
    const Bitmap eight = Decode(BuildTim(9, Clut(256, 1, 256), {0, 0, 2, 1, {7, 9}}));
    EXPECT_EQ(eight.Pixels, (std::vector<uint32_t>{ClutColour(7), ClutColour(9), ClutColour(9), ClutColour(9)}));

    const Bitmap four = Decode(BuildTim(8, Clut(16, 1, 16), {0, 0, 2, 1, {0x21}}));
    EXPECT_EQ(four.Pixels,
        (std::vector<uint32_t>{ClutColour(1), ClutColour(2), ClutColour(1), ClutColour(2), ClutColour(1), ClutColour(2),
            ClutColour(1), ClutColour(2)}));

    // A last single byte replaces only the low half of the word before it.
    const Bitmap direct = Decode(BuildTim(2, std::nullopt, {0, 0, 3, 1, {0x00, 0x7C, 0x1F}}));
    EXPECT_EQ(direct.Pixels, (std::vector<uint32_t>{0x0000F8, ColourFromWord(0x7C1F), ColourFromWord(0x7C1F)}));

    // No pixel byte at all: every pixel shows the colour of value 0.
    const Bitmap none = Decode(BuildTim(9, Clut(16, 1, 16), {0, 0, 1, 1, {}}));
    EXPECT_EQ(none.Pixels, (std::vector<uint32_t>(2, ClutColour(0))));
}

TEST(TimToBitmap, OversizedPictureIsRefused)
{
    // 65535 units at 4 bits by 65535 rows from a TIM of a few bytes.
    Bitmap out;
    out.Reset(1, 1);
    try {
        TimToBitmap(BuildTim(8, Clut(16, 1, 16), {0, 0, 0xFFFF, 0xFFFF, {1}}), 0, out);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("262140 x 65535"), std::string::npos) << e.what();
    }
    EXPECT_EQ(out.Width, 1);

    // The limits: 16384 pixels a side, 2^24 in all.
    EXPECT_EQ(Decode(BuildTim(2, std::nullopt, {0, 0, 16384, 1, {1, 2}})).Width, 16384);
    for (auto [w, h] : {std::pair<uint16_t, uint16_t>{16385, 1}, {1, 16385}, {16384, 1025}})
        EXPECT_THROW(Decode(BuildTim(2, std::nullopt, {0, 0, w, h, {1, 2}})), Error) << w << " x " << h;
}

// Row-order bytes of a `w` x `h` unit image, each byte telling its place.
Bytes Linear(uint16_t w, uint16_t h)
{
    return Pattern(size_t{w} * 2 * h, 11);
}

TEST(TileBlocks, FourBlockLayout)
{
    // W 64, H 64: blocks (0,0), (1,0), (0,1), (1,1), each 32 rows of 64 bytes.
    const Bytes linear = Linear(64, 64);
    const Bytes tiled = TileBlocks(linear, 64, 64);
    ASSERT_EQ(tiled.size(), 8192u);
    const int order[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (size_t b = 0; b < 4; ++b)
        for (size_t row = 0; row < 32; ++row) {
            const size_t from = (order[b][1] * 32 + row) * 128 + order[b][0] * 64;
            ASSERT_TRUE(std::equal(linear.begin() + static_cast<std::ptrdiff_t>(from),
                linear.begin() + static_cast<std::ptrdiff_t>(from + 64),
                tiled.begin() + static_cast<std::ptrdiff_t>(b * 2048 + row * 64)))
                << "block " << b << " row " << row;
        }
    EXPECT_EQ(UntileBlocks(tiled, 64, 64), linear);
}

TEST(TileBlocks, RoundTripsWholeBlocks)
{
    for (auto [w, h] : {std::pair<uint16_t, uint16_t>{32, 32}, {64, 96}, {128, 256}, {96, 64}}) {
        const Bytes linear = Linear(w, h);
        EXPECT_EQ(UntileBlocks(TileBlocks(linear, w, h), w, h), linear) << w << "x" << h;
        EXPECT_EQ(TileBlocks(UntileBlocks(linear, w, h), w, h), linear) << w << "x" << h;
    }
}

TEST(TileBlocks, PartialColumnsAndRows)
{
    // W 48 keeps one block column: the row stride is 64 bytes, so a single
    // column of blocks is its own row order.
    const Bytes column = Pattern(4096, 5);
    EXPECT_EQ(UntileBlocks(column, 48, 64), column);
    EXPECT_EQ(TileBlocks(column, 48, 64), column);
    // Narrower than one block: no bytes at all.
    EXPECT_TRUE(UntileBlocks(Pattern(4096), 31, 64).empty());
    EXPECT_TRUE(TileBlocks(Pattern(4096), 16, 64).empty());
    // A started group of 32 rows takes whole blocks; extra bytes are dropped.
    const Bytes data = Pattern(2 * 2048 + 100, 6);
    EXPECT_EQ(UntileBlocks(data, 32, 33), Bytes(data.begin(), data.begin() + 4096));
}

TEST(TileBlocks, ShortDataIsAStreamReadError)
{
    const Bytes data = Pattern(4095);
    for (bool tile : {false, true}) {
        try {
            tile ? TileBlocks(data, 32, 33) : UntileBlocks(data, 32, 33);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), StreamReadError().what());
        }
    }
}

} // namespace
} // namespace vu2
