// PNG files in and out of every kind of picture, and the import of an edited
// PNG as a difference: the mapping rules, the byte-exact round trip, a new
// CLUT row, and the single rewrite of several pictures.
#include "archive/ArchiveSession.h"
#include "base/Errors.h"
#include "base/FileFaults.h"
#include "document/LoadedFile.h"
#include "document/PngBatch.h"
#include "document/PngImport.h"
#include "document/PngManifest.h"
#include "document/ScanDat.h"
#include "document/StoredImage.h"
#include "images/ColourMapping.h"
#include "images/ImageDisplay.h"
#include "images/PngFile.h"
#include "images/TIMVTWork.h"
#include "images/TimLayout.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/RewriteAndRead.h"
#include "tests/support/SampleData.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TimBuilder.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <set>

namespace fs = std::filesystem;

namespace vu2 {
namespace {

using test::ArchiveBuilder;
using test::Pattern;

// ---- mapping rules ---------------------------------------------------------

PngPicture Png(std::vector<uint32_t> colours, std::vector<uint8_t> alpha = {})
{
    // Builds a one-row picture whose width is the number of colours given, so each mapping case
    // reads as a plain list of pixels.
    PngPicture p;
    p.Colours.Width = static_cast<int>(colours.size());
    p.Colours.Height = 1;
    p.Colours.Pixels = std::move(colours);
    // An empty alpha list means every pixel is fully opaque (255), one alpha byte per colour, so
    // cases that do not care about transparency can leave it out.
    p.Alpha = alpha.empty() ? std::vector<uint8_t>(p.Colours.Pixels.size(), 255) : std::move(alpha);
    return p;
}

// The stored side of a mapping case is one row as well: Values holds one stored value per pixel,
// either a 16-bit word or an index into Clut at depth 4 or 8.
StoredPicture Stored(int depth, std::vector<uint16_t> values, std::vector<uint16_t> clut = {})
{
    StoredPicture s;
    s.Depth = depth;
    s.Width = static_cast<int>(values.size());
    s.Height = 1;
    s.Values = std::move(values);
    s.Clut = std::move(clut);
    return s;
}

// kRed sets the low five bits of a word, kGreen the middle five and kBlue the top five. kGrey sets
// the top bit of each of the three five-bit fields.
constexpr uint16_t kRed = 0x001F, kGreen = 0x03E0, kBlue = 0x7C00, kGrey = 0x4210;

// One row of the mapping table: the stored picture before the import, the edited PNG, the values
// MapOnto must leave in Before, and how many pixels it may only approximate.
struct MappingCase {
    const char* Name;
    StoredPicture Before;
    PngPicture Edited;
    std::vector<uint16_t> After;
    size_t Approximated = 0;
    bool Alpha = false; // the PNG was exported with alpha
};

// In the shared CLUT, entries 0 and 6 are both 0x0000 and the cases treat them as transparent.
// Entry 4 is 0x8000, the opaque black. kRed is held twice, at 1 and 3, so the cases can show which
// of two equal entries is chosen.
std::vector<MappingCase> MappingCases()
{
    const std::vector<uint16_t> clut = {0x0000, kRed, kGreen, kRed, 0x8000, kGrey, 0x0000, kBlue};
    // The red and blue are the exact colours the stored words show, so a PNG holding them is no
    // approximation; black is 0 with no alpha of its own.
    const uint32_t red = ColourFromWord(kRed), blue = ColourFromWord(kBlue), black = 0;
    // Worked case: in "ExactColourTakesTheFirstOpaqueEntry" the stored value 5 shows kGrey and the
    // PNG shows red. Red is held at entries 1 and 3, and the lower one, 1, is taken. In
    // "UnchangedKeepsTheSecondOfTwoEqualEntries" the value 3 already shows red, so it stays 3.
    return {
        // A pixel showing its stored colour keeps its value, even bit 15 and a colour held twice.
        {"UnchangedKeepsStoredValues", Stored(16, {0x8123, 0x0000, 0x0123}),
            Png({ColourFromWord(0x123), black, ColourFromWord(0x123)}), {0x8123, 0x0000, 0x0123}},
        {"UnchangedKeepsTheSecondOfTwoEqualEntries", Stored(8, {3, 6}, clut), Png({red, black}), {3, 6}},
        {"ExactColourTakesTheFirstOpaqueEntry", Stored(8, {5}, clut), Png({red}), {1}},
        {"NearestEntryIsCounted", Stored(8, {5}, clut), Png({Rgb(250, 10, 10)}), {1}, 1},
        {"TransparentPixel16", Stored(16, {kRed, kRed}), Png({red, blue}, {0, 0}), {0x0000, 0x0000}},
        {"TransparentPixelTakesATransparentEntry", Stored(8, {1}, clut), Png({red}, {0}), {0}},
        // A pixel changes exactly when it differs from what the export wrote:
        // without alpha a transparent pixel was written opaque black, with
        // alpha as alpha 0. One erased pixel changes one stored value.
        {"ErasedWithoutAlpha16", Stored(16, {kRed, 0x0000, 0x0000}), Png({red, black, black}, {0, 255, 255}),
            {0x0000, 0x0000, 0x0000}},
        {"ErasedWithoutAlpha8", Stored(8, {1, 0, 6}, clut), Png({red, black, black}, {0, 255, 255}), {0, 0, 6}},
        {"ColourOverTransparentWithoutAlpha", Stored(16, {0x0000, 0x0000}), Png({black, blue}, {0, 255}),
            {0x0000, kBlue}},
        {"ErasedWithAlpha16", Stored(16, {kRed, 0x0000}), Png({red, black}, {0, 0}), {0x0000, 0x0000}, 0, true},
        {"OpaqueBlackOverTransparentWithAlpha16", Stored(16, {0x0000, 0x0000}), Png({black, black}, {255, 0}),
            {0x8000, 0x0000}, 0, true},
        {"EveryTransparentPixelPaintedWithAlpha", Stored(16, {0x0000, kRed}), Png({black, red}), {0x8000, kRed}, 0,
            true},
        {"OpaqueBlackOverTransparentWithAlpha8", Stored(8, {0, 6}, clut), Png({black, black}, {255, 0}), {4, 6}, 0,
            true},
        {"OpaqueBlackStaysOpaque16", Stored(16, {kRed, kRed}), Png({black, Rgb(3, 2, 1)}), {0x8000, 0x8000}},
        // Bit 15 is no part of a PNG: an edited colour keeps the stored word's.
        {"EditedWordKeepsBit15", Stored(16, {0xFFFF, 0x7FFF, 0x8000 | kRed, 0x8000 | kRed}),
            Png({Rgb(8, 8, 8), Rgb(8, 8, 8), black, blue}, {255, 255, 255, 0}), {0x8421, 0x0421, 0x8000, 0x0000}},
        {"OpaqueBlackTakesTheOpaqueBlackEntry", Stored(8, {1}, clut), Png({black}), {4}},
        {"NearestWord16", Stored(16, {kRed}), Png({Rgb(200, 100, 50)}), {NearestWord(Rgb(200, 100, 50))}},
        {"FourBitRow", Stored(4, {0, 1}, {0x0000, kRed, kGreen, kBlue}), Png({blue, Rgb(200, 0, 0)}), {3, 1}, 1},
    };
}

TEST(PngMapping, CasesTable)
{
    // Each case is copied, because MapOnto rewrites Before.Values in place and the expectation
    // compares that same vector with After.
    for (MappingCase c : MappingCases()) {
        SCOPED_TRACE(c.Name);
        MappingRules rules;
        rules.Alpha = c.Alpha;
        // Only the Alpha rule varies between cases; every other rule keeps its default value.
        const MappingReport report = MapOnto(c.Before, c.Edited, rules);
        EXPECT_EQ(c.Before.Values, c.After);
        EXPECT_EQ(report.Approximated, c.Approximated);
        // The largest error and the approximation count must agree: a nonzero error only when some
        // pixel was approximated, and zero when all pixels matched exactly.
        EXPECT_EQ(report.LargestError > 0, c.Approximated > 0);
    }
}

TEST(PngMapping, StrictRefusesApproximationsOnly)
{
    const std::vector<uint16_t> clut = {0x0000, kRed, kGreen, kBlue};
    StoredPicture exact = Stored(8, {0, 1}, clut);
    // The rules braced as {true, {}, false} are the strict ones the test name refers to. Green and
    // blue are both held exactly in this CLUT, so nothing is refused.
    EXPECT_NO_THROW(MapOnto(exact, Png({ColourFromWord(kGreen), ColourFromWord(kBlue)}), {true, {}, false}));
    StoredPicture near = Stored(8, {0, 1}, clut);
    try {
        // (0, 250, 0) is not exactly any CLUT colour, while kRed's colour is, so exactly one pixel
        // is approximated and the strict rule must throw.
        MapOnto(near, Png({Rgb(0, 250, 0), ColourFromWord(kRed)}), {true, {}, false});
        FAIL() << "an approximated colour was taken under the strict rule";
    } catch (const Error& e) {
        // The message has to count the refused pixels; here it counts one, the near-green pixel.
        EXPECT_NE(std::string(e.what()).find("1 pixels"), std::string::npos) << e.what();
    }
}

// Sums the squared differences of the red, green and blue bytes, read from bits 16, 8 and 0. The
// result lies between 0 and 3 × 255² = 195075, well within an int.
int SquaredDistance(uint32_t a, uint32_t b)
{
    int sum = 0;
    for (int shift : {16, 8, 0}) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        sum += d * d;
    }
    return sum;
}

TEST(PngMapping, NearestWordIsTheNearestOfAllWords)
{
    // First pass: every 15-bit word's own colour must map back to that same word, over all 32768
    // words.
    for (uint32_t w = 0; w < 0x8000; ++w)
        ASSERT_EQ(NearestWord(ColourFromWord(static_cast<uint16_t>(w))), w);
    // The shown green carries red's top bits, so channels chosen one at a time
    // miss the nearest word: (220, 0, 133) is 61 from one, not 74.
    test::SampleRng rng(22);
    // The fixed colour comes first, so the case the comment describes is always tried, whatever
    // the random colours are.
    std::vector<uint32_t> colours = {Rgb(220, 0, 133)};
    for (int i = 0; i < 3000; ++i)
        colours.push_back(static_cast<uint32_t>(rng.Next() & 0xFFFFFF));
    // Brute force: for each colour, search all 32768 words for the smallest distance, then require
    // NearestWord to reach that same distance. A different word at an equal distance still passes.
    for (uint32_t rgb : colours) {
        int best = std::numeric_limits<int>::max();
        for (uint32_t w = 0; w < 0x8000; ++w)
            best = std::min(best, SquaredDistance(ColourFromWord(static_cast<uint16_t>(w)), rgb));
        ASSERT_EQ(SquaredDistance(ColourFromWord(NearestWord(rgb)), rgb), best)
            << "colour " << std::hex << rgb << " became word " << NearestWord(rgb);
    }
}

// ---- PNG files -------------------------------------------------------------

// A PNG of any colour type, written by libspng from rows already in PNG form
// (16-bit samples in the machine's byte order).
Bytes RawPng(uint32_t w, uint32_t h, uint8_t depth, uint8_t type, const Bytes& rows,
    const std::vector<std::array<uint8_t, 4>>& palette = {})
{
    // The encoder writes into memory rather than a file, and the result is fetched below with
    // spng_get_png_buffer.
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    // The IHDR fields are width, height, bit depth, colour type, then compression, filter and
    // interlace methods, all 0. Zero is the only defined compression and filter method, and
    // interlace 0 means no interlacing.
    spng_ihdr ihdr{w, h, depth, type, 0, 0, 0};
    spng_set_ihdr(ctx, &ihdr);
    // For an indexed PNG, each palette entry's fourth byte becomes its tRNS alpha, so the palette
    // and the transparency counts always match.
    if (!palette.empty()) {
        spng_plte plte{};
        spng_trns trns{};
        plte.n_entries = static_cast<uint32_t>(palette.size());
        trns.n_type3_entries = plte.n_entries;
        for (size_t i = 0; i < palette.size(); ++i) {
            plte.entries[i] = {palette[i][0], palette[i][1], palette[i][2], 0};
            trns.type3_alpha[i] = palette[i][3];
        }
        spng_set_plte(ctx, &plte);
        spng_set_trns(ctx, &trns);
    }
    // SPNG_FMT_PNG takes the rows exactly as the PNG stores them: packed samples below 8 bits and
    // 16-bit samples as the caller laid them out.
    const int ret = spng_encode_image(ctx, rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    EXPECT_EQ(ret, 0) << spng_strerror(ret);
    size_t size = 0;
    int error = 0;
    // The buffer belongs to the caller once fetched, so it is copied into Bytes and released with
    // free before the context is freed.
    auto* buffer = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &size, &error));
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    spng_ctx_free(ctx);
    return out;
}

TEST(PngFiles, EveryColourTypeReadsAsEightBitColoursAndAlpha)
{
    // Two pixels each.
    struct Case {
        const char* Name;
        Bytes File;
        uint32_t First, Second;
        uint8_t SecondAlpha;
    };
    // Worked cases. Grey2: the byte 0b0011'0000 holds the 2-bit samples 00 and 11, which are black
    // and white (0xFFFFFF). Indexed4: 0x01 holds indices 0 and 1, and entry 1 has alpha 0. Rgba16:
    // the little-endian pairs 0x34, 0x12 read as 0x1234, and only the high byte 0x12 survives. The
    // second pixel's alpha 0x8000 likewise becomes 0x80.
    const Case cases[] = {
        {"Grey2", RawPng(2, 1, 2, SPNG_COLOR_TYPE_GRAYSCALE, {0b0011'0000}), 0, 0xFFFFFF, 255},
        {"Indexed4WithTrns", RawPng(2, 1, 4, SPNG_COLOR_TYPE_INDEXED, {0x01}, {{1, 2, 3, 255}, {9, 8, 7, 0}}),
            Rgb(1, 2, 3), Rgb(9, 8, 7), 0},
        {"Rgba16",
            RawPng(2, 1, 16, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA,
                {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x80}),
            Rgb(0x12, 0x56, 0x9A), 0, 0x80},
        {"GreyAlpha8", RawPng(2, 1, 8, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, {7, 255, 200, 1}), Rgb(7, 7, 7),
            Rgb(200, 200, 200), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Whatever the source depth and colour type, DecodePng must return 8-bit RGB colours with
        // one alpha byte per pixel.
        const PngPicture p = DecodePng(c.File, "test.png");
        ASSERT_EQ(p.Colours.Pixels.size(), 2u);
        EXPECT_EQ(p.Colours.Pixels[0], c.First);
        EXPECT_EQ(p.Colours.Pixels[1], c.Second);
        EXPECT_EQ(p.Alpha[1], c.SecondAlpha);
    }
}

TEST(PngFiles, WrittenPicturesReadBackAndBadFilesAreRefused)
{
    Bitmap b;
    b.Reset(3, 2);
    // The colours include the near-black 1 and full white, and the alpha list includes 0 and 7, so
    // the lowest and highest values are carried through both ways.
    b.Pixels = {1, 0xFFFFFF, 0x123456, 0x800000, 0x008000, 0x000080};
    const std::vector<uint8_t> alpha = {0, 255, 7, 255, 255, 255};
    const PngPicture rgb = DecodePng(EncodePng(b), "rgb");
    EXPECT_EQ(rgb.Colours.Pixels, b.Pixels);
    // A PNG written without alpha reads back as fully opaque: 255 for each of the six pixels.
    EXPECT_EQ(rgb.Alpha, std::vector<uint8_t>(6, 255));
    const PngPicture rgba = DecodePng(EncodePng(b, alpha), "rgba");
    EXPECT_EQ(rgba.Colours.Pixels, b.Pixels);
    EXPECT_EQ(rgba.Alpha, alpha);

    Bytes damaged = EncodePng(b);
    // Dropping the last 20 bytes removes the 12-byte IEND chunk and the end of the pixel data
    // chunk, so the file is cut short.
    damaged.resize(damaged.size() - 20);
    // The inputs are an empty buffer, a buffer whose 100 bytes are all 0x89 (the first signature
    // byte, with nothing valid after it), and the cut file. Each must raise Error rather than give
    // back a picture.
    for (const Bytes& bad : {Bytes{}, Bytes(100, 0x89), damaged})
        EXPECT_THROW(DecodePng(bad, "bad.png"), Error);
}

// ---- PNGs damaged on the way ----------------------------------------------

uint32_t Crc32(const uint8_t* p, size_t n)
{
    // The bitwise CRC-32 that PNG uses, with the reflected polynomial 0xEDB88320, starting from
    // all ones and inverted at the end. Mask = 0 minus (c & 1) is all ones exactly when the low
    // bit is set, so the polynomial is applied without a branch.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

uint32_t Be32(const Bytes& b, size_t at)
{
    // PNG stores lengths and checksums big-endian: the byte at `at` is the most significant.
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

void PutBe32(Bytes& b, size_t at, uint32_t v)
{
    // Writes v most significant byte first, the inverse of Be32.
    for (int k = 0; k < 4; ++k)
        b[at + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (24 - 8 * k));
}

// Where chunk `type` starts (its length field).
size_t ChunkAt(const Bytes& png, const char* type)
{
    // The walk starts after the 8-byte signature. Each step skips 4 length bytes, 4 type bytes,
    // the data and a 4-byte checksum, which is 12 plus the length. The bound `at + 12` keeps a
    // chunk's fixed fields inside the file.
    for (size_t at = 8; at + 12 <= png.size(); at += 12 + Be32(png, at))
        if (std::equal(type, type + 4, png.begin() + static_cast<std::ptrdiff_t>(at + 4)))
            return at;
    // When the type is never found, the failure is recorded and 0 is returned.
    ADD_FAILURE() << "no " << type << " chunk";
    return 0;
}

// The chunk's data changed at `offset` from its end, its checksum made right
// again when `fixCrc`.
Bytes Damaged(Bytes png, const char* type, size_t fromEnd, bool fixCrc)
{
    const size_t at = ChunkAt(png, type), length = Be32(png, at);
    // The chunk's data occupies at+8 up to at+8+length, so fromEnd 1 flips the last data byte. XOR
    // with 0x5A always changes the byte.
    png[at + 8 + length - fromEnd] ^= 0x5A;
    if (fixCrc)
        PutBe32(png, at + 8 + length, Crc32(&png[at + 4], length + 4));
    return png;
}

Bytes WithText(Bytes png, bool goodCrc)
{
    // Builds a tEXt chunk: its keyword, a zero byte, then the text. The length field is filled in
    // once the data size is known.
    const std::string text = "Comment";
    Bytes chunk = {0, 0, 0, 0, 't', 'E', 'X', 't'};
    chunk.insert(chunk.end(), text.begin(), text.end());
    chunk.push_back(0);
    chunk.insert(chunk.end(), {'e', 'd', 'i', 't', 'e', 'd'});
    PutBe32(chunk, 0, static_cast<uint32_t>(chunk.size() - 8));
    chunk.resize(chunk.size() + 4);
    // With goodCrc false, the checksum's low bit is flipped, so only the text chunk is damaged.
    PutBe32(chunk, chunk.size() - 4, Crc32(&chunk[4], chunk.size() - 8) ^ (goodCrc ? 0u : 1u));
    // Offset 33 is right after the 8-byte signature and the 25-byte IHDR chunk (4 + 4 + 13 + 4),
    // where an extra chunk is allowed.
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());
    return png;
}

// Whether pngcheck finds fault with the file; nullopt without pngcheck.
std::optional<bool> PngcheckFaults(const Bytes& png)
{
    // The static is set on the first call only, so the shell is asked once per test run whether
    // pngcheck exists.
    static const bool installed = std::system("command -v pngcheck >/dev/null 2>&1") == 0;
    if (!installed)
        return std::nullopt;
    const fs::path dir = test::MakeTempFolder("vu2-pngcheck");
    const fs::path file = dir / "x.png";
    // pngcheck reads a file, so the bytes are written to a temporary folder of their own; the
    // folder is removed after the check.
    FileStream(file.string(), FileStream::Mode::Create).WriteBuffer(png);
    const int status = std::system(("pngcheck -q '" + file.string() + "' >/dev/null 2>&1").c_str());
    std::error_code ec;
    fs::remove_all(dir, ec);
    // A nonzero exit status from pngcheck means it found a fault.
    return status != 0;
}

TEST(PngFiles, DamageToThePixelsIsRefusedAndToTextIgnored)
{
    // Indexed, so a palette chunk carries colours: a wrong one would change them all.
    Bytes rows(16 * 4);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<uint8_t>(i % 3);
    const Bytes good
        = RawPng(16, 4, 8, SPNG_COLOR_TYPE_INDEXED, rows, {{10, 20, 30, 255}, {200, 0, 0, 255}, {0, 0, 255, 255}});
    const PngPicture original = DecodePng(good, "good.png");
    struct Case {
        const char* Name;
        Bytes File;
        bool Refused;
    };
    Bytes cut = good;
    // The file keeps the IDAT header and only half of its data, with no checksum and no IEND after
    // it.
    cut.resize(ChunkAt(good, "IDAT") + 8 + Be32(good, ChunkAt(good, "IDAT")) / 2);
    // Refused files are the ones whose pixels or palette can no longer be trusted. A bad checksum
    // on a text chunk is ignored, and the pixels must then match the undamaged file exactly.
    const Case cases[] = {
        {"PaletteChecksum", Damaged(good, "PLTE", 5, false), true},
        {"PixelDataChecksum", Damaged(good, "IDAT", 1, false), true},
        // The chunk is intact but the zlib stream's own checksum is not.
        {"ZlibChecksum", Damaged(good, "IDAT", 1, true), true},
        {"CutPixelData", cut, true},
        {"TextChecksum", WithText(good, false), false},
        {"IntactText", WithText(good, true), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (const auto faults = PngcheckFaults(c.File)) {
            // pngcheck is expected to complain about every case but IntactText, including the text
            // checksum that the decoder lets pass.
            EXPECT_EQ(*faults, std::string(c.Name) != "IntactText") << "pngcheck disagrees about the damage";
        }
        if (c.Refused) {
            EXPECT_THROW(DecodePng(c.File, "damaged.png"), Error);
            continue;
        }
        const PngPicture p = DecodePng(c.File, "text.png");
        EXPECT_EQ(p.Colours.Pixels, original.Colours.Pixels);
        EXPECT_EQ(p.Alpha, original.Alpha);
    }
    if (!PngcheckFaults(good).has_value())
        std::cout << "[ SKIPPED ] pngcheck is not installed: the damage is not confirmed by it\n";
}

// ---- pictures of a loaded file -------------------------------------------

// A TIM file's blocks.
struct TimParts {
    // Flags is the TIM header word read at offset 4. Clut is filled only when Flags is 8 or 9.
    uint32_t Flags = 0;
    test::TimBlock Clut, Image;
};

TimParts SplitTim(const Bytes& tim)
{
    TimParts t;
    // The image blocks start at offset 8, after the 4-byte id and the 4-byte flags word.
    t.Flags = LoadLE32(tim.data() + 4);
    size_t at = 8;
    // Each block begins with a 12-byte header whose Length counts the header too. The lambda
    // copies the data after the header and moves `at` past the whole block.
    auto block = [&tim, &at] {
        const TimBlockFields h = LoadTimBlockHeader(tim.data() + at);
        test::TimBlock b{h.X, h.Y, h.W, h.H,
            Bytes(tim.begin() + static_cast<std::ptrdiff_t>(at + 12),
                tim.begin() + static_cast<std::ptrdiff_t>(at + h.Length))};
        at += h.Length;
        return b;
    };
    // With flags 8 or 9 a CLUT block comes first, so the order of these two calls must follow the
    // file's order.
    if (t.Flags == 8 || t.Flags == 9)
        t.Clut = block();
    t.Image = block();
    return t;
}

// Texture entries are stored in blocks 32 units wide: a narrower picture is
// placed on a wider canvas.
Bytes Widened(const test::TimBlock& image, uint16_t units)
{
    // Widths are in 2-byte units. Each row is copied to the start of a row `units` wide, and the
    // row count is rounded up to a multiple of 32. Example: a 20 × 40 image widened to 32 units
    // gives 64 rows of 64 bytes, zero-filled past byte 40 of each row and below row 40.
    const size_t from = size_t{image.W} * 2, to = size_t{units} * 2;
    const size_t rows = (size_t{image.H} + 31) / 32 * 32;
    Bytes out(to * rows, 0);
    for (size_t y = 0; y < image.H; ++y)
        std::copy_n(image.Data.begin() + static_cast<std::ptrdiff_t>(y * from), from,
            out.begin() + static_cast<std::ptrdiff_t>(y * to));
    return out;
}

fs::path PublicTims()
{
    // The folder comes from the build's VU2VU_PUBLIC_TIMS setting; Archive only reads it when it
    // exists.
    return VU2VU_PUBLIC_TIMS;
}

class PngRoundTrip : public testing::Test {
protected:
    // Each test gets its own temporary folder, and an empty path stops the test before anything is
    // written.
    void SetUp() override
    {
        m_dir = test::MakeTempFolder("vu2-png");
        ASSERT_FALSE(m_dir.empty());
    }
    void TearDown() override
    {
        // DatFile is reset before the folder is removed.
        m_cat.DatFile.reset();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    void Load(
        const Bytes& bytes, LoadedKind kind = LoadedKind::Archive, const std::string& name = "GAME.DAT", int mode = 0)
    {
        // The open file is reset before the file at m_path is recreated, so the previous load is
        // dropped first.
        m_cat.DatFile.reset();
        m_path = (m_dir / name).string();
        {
            FileStream f(m_path, FileStream::Mode::Create);
            f.WriteBuffer(bytes);
        }
        OpenDatFile(m_cat, m_path);
        m_cat.Kind = kind;
        m_mode = mode;
        // The catalogue and the view are both rebuilt from the new file, with the given kind and
        // mode.
        ReadLoadedFile(m_cat, kind, 1, mode, m_view);
    }

    // A texture of each depth, a compressed one, a picture with its own
    // colours, a raw picture, and every public TIM file with its CLUT.
    ArchiveBuilder Archive()
    {
        ArchiveBuilder b;
        const Bytes photo = test::PictureLike16(128, 64, 3);
        b.Add(1, TileBlocks(photo, 128, 64), {0, 0, 128, 64}) // image 1
            .Add(2, test::TextureLike8(16, 16, 4), {0, 480, 256, 1}) // palette 1: 256 x 1
            .Add(2, Pattern(512, 9), {0, 481, 16, 16}) // palette 2: 16 x 16
            .AddCompressed(6, TileBlocks(Pattern(32 * 2 * 32, 5), 32, 32), {64, 0, 32, 32}) // image 2
            .AddCompressed(5, Pattern(66048, 6), {0, 0x6C, 0, 0}) // image 3: own colours
            .AddCompressed(5, test::PictureLike16(320, 240, 7), {0, 0x60, 0, 0}) // image 4: raw
            .AddCompressed(5, test::PictureLike16(320, 240, 8), {0, 0x6C, 0, 0}); // image 5: no colours of its own
        // Without the public TIM folder only the built entries are used, and m_public stays 0.
        if (fs::is_directory(PublicTims()))
            for (const auto& item : fs::directory_iterator(PublicTims())) {
                if (item.path().extension() != ".tim")
                    continue;
                const TimParts t = SplitTim(ReadWholeFile(item.path().string()));
                // A TIM picture's width is rounded up to a whole number of 32-unit blocks, for
                // example 20 to 32 and 33 to 64, and the image is widened to match before tiling.
                const auto units = static_cast<uint16_t>((t.Image.W + 31) / 32 * 32);
                // The entry keeps the TIM's X and Y, and its own CLUT block, when present, is
                // added right after it.
                b.Add(
                    1, TileBlocks(Widened(t.Image, units), units, t.Image.H), {t.Image.X, t.Image.Y, units, t.Image.H});
                if (t.Flags == 8 || t.Flags == 9)
                    b.Add(2, t.Clut.Data, {t.Clut.X, t.Clut.Y, t.Clut.W, t.Clut.H});
                ++m_public;
            }
        return b;
    }

    // Every depth, palette and CLUT row (two at most) each image can be shown with.
    std::vector<std::pair<int, ImageChoice>> Views() const
    {
        std::vector<std::pair<int, ImageChoice>> out;
        for (int n = 1; n <= m_cat.ImagesListed(); ++n) {
            // The view {0, 9, 0} is palette 0, flags 9, row 0. Every image gets this view, and
            // only TIM textures get more.
            out.push_back({n, {0, 9, 0}});
            if (m_cat.ImageKind[static_cast<size_t>(n)] != kImageTim)
                continue;
            for (int p = 1; p <= m_cat.PalCount; ++p)
                for (uint8_t flags : {uint8_t{8}, uint8_t{9}}) {
                    // Flags 8 takes its row count from PalCluts4 and flags 9 from PalCluts8. At
                    // most the first two rows are tried, to keep the number of views bounded.
                    const int rows = flags == 8 ? m_cat.PalCluts4[static_cast<size_t>(p)]
                                                : m_cat.PalCluts8[static_cast<size_t>(p)];
                    for (int row = 0; row < std::min(rows, 2); ++row)
                        out.push_back({n, {p, flags, row}});
                }
        }
        return out;
    }

    // Reads the whole file from disk again, so the file's bytes before and after can be compared.
    Bytes File() const { return ReadWholeFile(m_path); }

    fs::path m_dir;
    std::string m_path;
    Catalogue m_cat;
    ScanView m_view;
    // The number of public TIM files added to the last archive built.
    int m_public = 0;
    int m_mode = 0;
};

TEST_F(PngRoundTrip, EveryPictureComesBackUnchanged)
{
    Load(Archive().Build());
    if (m_public == 0)
        std::cout << "[ NOTE ] the public TIM files are not at " << PublicTims() << "; only built pictures are used\n";
    // The file's bytes are kept so the end of the test can prove that planning and storing never
    // wrote to it.
    const Bytes before = File();
    size_t views = 0;
    for (const auto& [n, choice] : Views()) {
        SCOPED_TRACE("image " + std::to_string(n) + " palette " + std::to_string(choice.Palette) + " flags "
            + std::to_string(choice.Flags) + " row " + std::to_string(choice.ClutRow));
        // Each view is tried both without and with alpha, since the two exports write transparent
        // pixels differently.
        for (bool alpha : {false, true}) {
            const PngPicture shown = ImagePicture(m_cat, n, choice, alpha);
            // The export shows what the window shows, and a PNG file keeps it.
            ASSERT_EQ(shown.Colours.Pixels, DecodeImage(m_cat, n, choice).Pixels);
            const PngPicture back
                = DecodePng(EncodePng(shown.Colours, alpha ? shown.Alpha : std::vector<uint8_t>{}), "x");
            PngImportRules rules;
            rules.Alpha = alpha;
            // A picture brought back unchanged must plan no changed pixel and no update.
            const PngImportPlan plan = PlanPngImport(m_cat, std::nullopt, n, choice, back, rules, "x");
            EXPECT_EQ(plan.Report.Changed, 0u);
            EXPECT_TRUE(plan.Updates.empty());
        }
        // Stored again as they are, the values give the entries' bytes back.
        EXPECT_TRUE(StoreImage(m_cat, ReadStoredImage(m_cat, n, choice)).empty());
        ++views;
    }
    std::cout << "[ NOTE ] round trip over " << views << " views of " << m_cat.ImagesListed() << " images (" << m_public
              << " public TIM files)\n";
    // Only planning and storing ran, so the file must be byte for byte what it was.
    EXPECT_TRUE(File() == before);
}

TEST_F(PngRoundTrip, OneChangedPixelChangesOnlyItsStoredValue)
{
    const Bytes archive = Archive().Build();
    // A single compressed picture read in mode 1, the one case loaded with that mode.
    const Bytes ps1 = ArchiveBuilder().AddCompressed(7, test::PictureLike16(320, 240, 9), {0, 0x801C, 0, 0}).Build();
    const Bytes bank = Pattern(2 * 10240, 12);
    const Bytes pxl = test::PictureLike16(320, 240, 13);
    struct Case {
        const char* Name;
        // A reference: each case names one of the buffers built above, and no copy is made.
        const Bytes& File;
        LoadedKind Kind;
        const char* FileName;
        int Mode;
        int Image;
        ImageChoice Choice;
    };
    // Worked view: "Texture4" uses palette 2 with flags 8 and CLUT row 3. "BankRecord" is image 2
    // of an item bank under palette 2.
    const Case cases[] = {
        {"Texture16", archive, LoadedKind::Archive, "GAME.DAT", 0, 1, {0, 9, 0}},
        {"Texture8", archive, LoadedKind::Archive, "GAME.DAT", 0, 1, {1, 9, 0}},
        {"Texture4", archive, LoadedKind::Archive, "GAME.DAT", 0, 1, {2, 8, 3}},
        {"CompressedTexture", archive, LoadedKind::Archive, "GAME.DAT", 0, 2, {0, 9, 0}},
        {"PictureWithItsOwnClut", archive, LoadedKind::Archive, "GAME.DAT", 0, 3, {}},
        {"RawPicture", archive, LoadedKind::Archive, "GAME.DAT", 0, 4, {}},
        {"PictureWithoutClut", archive, LoadedKind::Archive, "GAME.DAT", 0, 5, {}},
        {"PictureWithoutClutPs1", ps1, LoadedKind::Archive, "GAME.DAT", 1, 1, {}},
        {"BankRecord", bank, LoadedKind::ItemBank, "ITEM.DAT", 0, 2, {2, 9, 0}},
        {"BarePxl", pxl, LoadedKind::RawPicture, "PIC.PXL", 0, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Load(c.File, c.Kind, c.FileName, c.Mode);
        const auto img = static_cast<size_t>(c.Image);
        // The edited picture's entry number is recorded so that only that entry's bytes may
        // change.
        const int images = m_cat.ImagesListed(), kind = m_cat.ImageKind[img], edited = m_cat.ImageEntry[img];
        // Index 0 is filled in advance, so the 1-based entry numbers index words and entries
        // directly.
        std::vector<std::array<uint16_t, 4>> words(1);
        std::vector<Bytes> entries(1);
        for (int e = 1; e <= m_cat.DatCount; ++e) {
            const auto k = static_cast<size_t>(e);
            words.push_back({m_cat.DatP1[k], m_cat.DatP2[k], m_cat.DatP3[k], m_cat.DatP4[k]});
            entries.push_back(m_cat.EntryBytes(e));
        }
        const StoredPicture old = ReadStoredImage(m_cat, c.Image, c.Choice).Picture;
        PngPicture png = ShownPicture(old, false);
        // The pixel edited is the one a third of the way along the middle row.
        const size_t at
            = static_cast<size_t>(old.Height / 2) * static_cast<size_t>(old.Width) + static_cast<size_t>(old.Width / 3);
        // Another colour the CLUT row shows, or another 15-bit colour.
        uint32_t colour = ColourFromWord(static_cast<uint16_t>(old.Word(at) ^ 0x4210));
        // At depth 4 or 8 the new colour must be one the CLUT row holds, or the import would
        // approximate it. The loop keeps the last nonzero entry whose colour differs from the
        // pixel's.
        if (old.Depth != 16)
            for (uint16_t word : old.Clut)
                if (word != 0 && ColourFromWord(word) != png.Colours.Pixels[at])
                    colour = ColourFromWord(word);
        png.Colours.Pixels[at] = colour;
        const PngImportPlan plan
            = PlanPngImport(m_cat, std::nullopt, c.Image, c.Choice, png, {true, false, false, {}}, "x");
        ASSERT_EQ(plan.Report.Changed, 1u);
        // The import is applied through a rewrite of the file, which is read back into m_cat and
        // m_view before the checks.
        ApplyPngImports(m_cat, {plan}, test::RewriteAndRead(m_cat, {false, false, {}}, m_view));

        // The picture is still listed, shows the PNG, and only the edited
        // value differs; every entry keeps its table words.
        ASSERT_EQ(m_cat.ImagesListed(), images);
        EXPECT_EQ(m_cat.ImageKind[img], kind);
        EXPECT_EQ(ImagePicture(m_cat, c.Image, c.Choice, false).Colours.Pixels, png.Colours.Pixels);
        const StoredPicture now = ReadStoredImage(m_cat, c.Image, c.Choice).Picture;
        EXPECT_EQ(now.Clut, old.Clut);
        size_t differ = 0;
        for (size_t i = 0; i < now.Values.size(); ++i)
            differ += now.Values[i] != old.Values[i];
        EXPECT_EQ(differ, 1u);
        // No entry is added or lost, so the saved table words still line up one to one.
        ASSERT_EQ(static_cast<size_t>(m_cat.DatCount) + 1, words.size());
        for (int e = 1; e <= m_cat.DatCount; ++e) {
            const auto k = static_cast<size_t>(e);
            EXPECT_EQ(
                (std::array<uint16_t, 4>{m_cat.DatP1[k], m_cat.DatP2[k], m_cat.DatP3[k], m_cat.DatP4[k]}), words[k])
                << "entry " << e;
            if (e != edited) {
                // Every entry other than the edited one keeps its bytes exactly.
                EXPECT_TRUE(m_cat.EntryBytes(e) == entries[k]) << "entry " << e;
            }
        }
    }
}

TEST_F(PngRoundTrip, SizeMismatchNamesBothSizesAndWritesNothing)
{
    Load(Archive().Build());
    const Bytes before = File();
    // 10 × 1 is far from image 1 at 4 bits, which is 512 × 64, so the error must name both sizes.
    const PngPicture wrong = Png(std::vector<uint32_t>(10, 0));
    try {
        PlanPngImport(m_cat, std::nullopt, 1, {1, 8, 0}, wrong, {}, "\"edited.png\"");
        FAIL();
    } catch (const Error& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("10 x 1"), std::string::npos) << text;
        EXPECT_NE(text.find("512 x 64"), std::string::npos) << text;
    }
    // A refused plan leaves the file untouched.
    EXPECT_TRUE(File() == before);
}

double Psnr(const Bitmap& a, const Bitmap& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.Pixels.size(); ++i) {
        // Each pixel's colour error is squared and summed. The total is averaged over three
        // channels per pixel, and the peak is 255.
        const double e = ColourError(a.Pixels[i], b.Pixels[i]);
        sum += e * e;
    }
    const double mse = sum / (3.0 * static_cast<double>(a.Pixels.size()));
    // Identical bitmaps give mse 0 and an infinite result, which passes any lower bound.
    return 10 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(PngRoundTrip, NewClutRowForAPhotoLikePicture)
{
    Load(Archive().Build());
    struct Case {
        ImageChoice Choice;
        size_t Colours;
        double MinPsnr;
    };
    // Image 1 at 4 bits is 512 x 64, at 8 bits 256 x 64: the photo-like picture cut to size.
    for (const Case& c : {Case{{1, 8, 5}, 16, 22.0}, Case{{1, 9, 0}, 256, 30.0}}) {
        SCOPED_TRACE(c.Colours);
        PngPicture photo = ImagePicture(m_cat, 1, c.Choice, false);
        // A different photo-like picture (seed 11) of the shown size is turned from its 16-bit
        // words into colours and replaces every pixel of the PNG.
        const Bytes source = test::PictureLike16(photo.Colours.Width, photo.Colours.Height, 11);
        Bitmap wanted;
        wanted.Reset(photo.Colours.Width, photo.Colours.Height);
        for (size_t i = 0; i < wanted.Pixels.size(); ++i)
            wanted.Pixels[i] = ColourFromWord(LoadLE16(source.data() + 2 * i));
        photo.Colours = wanted;
        std::vector<int> asked;
        PngImportRules rules;
        rules.NewClut = true;
        // The callback records which other images share the row being replaced and agrees, so the
        // new CLUT is always written.
        rules.ConfirmSharedClut = [&asked](const std::vector<int>& images) {
            asked = images;
            return true;
        };
        const PngImportPlan plan = PlanPngImport(m_cat, std::nullopt, 1, c.Choice, photo, rules, "photo.png");
        EXPECT_TRUE(plan.Report.ClutChanged);
        ApplyPngImports(m_cat, {plan}, test::RewriteAndRead(m_cat, {false, false, {}}, m_view));
        const PngPicture back = ImagePicture(m_cat, 1, c.Choice, false);
        const std::set<uint32_t> colours(back.Colours.Pixels.begin(), back.Colours.Pixels.end());
        EXPECT_LE(colours.size(), c.Colours);
        const double psnr = Psnr(back.Colours, wanted);
        std::cout << "[ NOTE ] new CLUT of " << c.Colours << " colours: PSNR " << psnr << " dB\n";
        EXPECT_GE(psnr, c.MinPsnr);
        // Under the replacement's palette the compressed texture takes its
        // colours from the same row, whatever the window starts with.
        EXPECT_NE(std::find(asked.begin(), asked.end(), 2), asked.end());
        EXPECT_EQ(std::find(asked.begin(), asked.end(), 1), asked.end());
    }
}

// A fresh export is nobody's only copy: its PNGs and manifest are renamed
// into place without a flush each (the folder is flushed once).
TEST_F(PngRoundTrip, ExportFlushesNoFileOfItsOwn)
{
    Load(Archive().Build());
    const fs::path out = m_dir / "pngs";
    fs::create_directories(out);
    int flushes = 0;
    // The hook counts each Flush operation and returns 0 for every operation, so none of them
    // fails.
    SetFaultHook([&flushes](FileOp op, const std::string&) {
        flushes += op == FileOp::Flush;
        return 0;
    });
    // The hook is cleared in a destructor, so a failed assertion that leaves the test early cannot
    // leave it installed for later tests.
    struct Unhook {
        ~Unhook() { SetFaultHook({}); }
    } unhook;
    // The chooser returns the same 8-bit view, palette 1 and row 0, for every image number.
    const Manifest manifest = ExportPngs(
        m_cat,
        [](int) {
            return ImageChoice{1, kTimFlags8Bit, 0};
        },
        false, out.string());
    EXPECT_EQ(flushes, 0);
    ASSERT_FALSE(manifest.Images.empty());
    for (const ManifestImage& m : manifest.Images)
        EXPECT_TRUE(fs::exists(out / m.File)) << m.File;
    EXPECT_TRUE(fs::exists(out / kManifestName));
}

// The values were made with the reference implementations of XXH64 and
// FNV-1a over the bytes R, G, B, A of each pixel: the short picture is read
// in whole words only, the longer one in a stripe of 32 bytes, words and a
// last single pixel.
TEST(PngManifests, PixelHashesOfThisAndOfEarlierVersions)
{
    PngPicture shortOne;
    shortOne.Colours.Reset(3, 1);
    // Three pixels, including full white with alpha 0 and the near-black 1 with alpha 7.
    shortOne.Colours.Pixels = {0x123456, 0xFFFFFF, 0x000001};
    shortOne.Alpha = {255, 0, 7};
    PngPicture longer;
    longer.Colours.Reset(5, 3);
    for (uint32_t i = 0; i < 15; ++i) {
        // Example: pixel 2 is 0x020202 + 0x060402 = 0x080604. Alpha falls by 9 per pixel, from 255
        // down to 129 at pixel 14.
        longer.Colours.Pixels[i] = (i * 0x10101u + 0x030201u * (i % 3)) & 0xFFFFFFu;
        longer.Alpha.push_back(static_cast<uint8_t>(255 - i * 9));
    }
    EXPECT_EQ(PixelHash(shortOne), "xxh64:c79eb0fbd2a32e84");
    EXPECT_EQ(PixelHash(longer), "xxh64:ca180a3f0a9b419a");
    // The second argument's prefix selects the hash. "fnv1a64:" gives that hash, and its digits
    // are not used.
    EXPECT_EQ(PixelHash(shortOne, "fnv1a64:0000000000000000"), "fnv1a64:eb14d1cb82f745dd");
    EXPECT_EQ(PixelHash(longer, "fnv1a64:0000000000000000"), "fnv1a64:06e2ddaf4648038c");
    // A value with no known prefix hashes the same way as no value at all, which is xxh64 here.
    EXPECT_EQ(PixelHash(longer, "edited"), PixelHash(longer));
}

// An export made by an earlier version: its hashes are compared the way it
// made them, so the edited picture is imported, not taken for one that
// changed in the file since.
TEST_F(PngRoundTrip, AnEarlierVersionsManifestStillImportsOnlyTheEdit)
{
    Load(Archive().Build());
    const fs::path out = m_dir / "pngs";
    fs::create_directories(out);
    // The export uses the same 8-bit view for every image, as in the tests before.
    Manifest manifest = ExportPngs(
        m_cat,
        [](int) {
            return ImageChoice{1, kTimFlags8Bit, 0};
        },
        false, out.string());
    ASSERT_GE(manifest.Images.size(), 2u);
    for (ManifestImage& m : manifest.Images) {
        // Each hash is rewritten in the fnv1a64 form, taken from the PNG as written. PngHash is
        // cleared, so the import cannot tell an unchanged file by its bytes and has to compare
        // hashes.
        m.Hash = PixelHash(DecodePng(ReadWholeFile((out / m.File).string()), m.File), "fnv1a64:");
        m.PngHash.clear();
    }
    const std::string text = WriteManifest(manifest);
    // The manifest is written again over the exported one, so the import reads the altered hashes.
    FileStream((out / kManifestName).string(), FileStream::Mode::Create)
        .WriteBuffer(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    const fs::path edited = out / manifest.Images[0].File;
    PngPicture png = DecodePng(ReadWholeFile(edited.string()), "edited");
    // The first pixel takes another colour from the same picture, one that is not 0, so the change
    // never needs approximating.
    const auto other = std::find_if(png.Colours.Pixels.begin(), png.Colours.Pixels.end(),
        [&png](uint32_t c) { return c != png.Colours.Pixels[0] && c != 0; });
    ASSERT_NE(other, png.Colours.Pixels.end());
    png.Colours.Pixels[0] = *other;
    FileStream(edited.string(), FileStream::Mode::Create).WriteBuffer(EncodePng(png.Colours));

    const BatchImportResult r
        = ImportPngs(m_cat, std::nullopt, out.string(), {}, test::RewriteAndRead(m_cat, {false, false, {}}, m_view));
    EXPECT_TRUE(r.Written);
    ASSERT_EQ(r.Lines.size(), manifest.Images.size());
    for (size_t i = 0; i < r.Lines.size(); ++i)
        EXPECT_EQ(r.Lines[i].State, i == 0 ? ImportLine::Status::Imported : ImportLine::Status::Unchanged)
            << r.Lines[i].File << ": " << r.Lines[i].Why;
}

// A PNG with the export's bytes is known unchanged without decoding; an edit
// that leaves every byte but the last few as exported must still be found.
TEST_F(PngRoundTrip, AnEditAtTheEndOfTheExportedBytesIsImported)
{
    Load(Archive().Build());
    const fs::path out = m_dir / "pngs";
    fs::create_directories(out);
    const Manifest manifest = ExportPngs(
        m_cat,
        [](int) {
            return ImageChoice{1, kTimFlags8Bit, 0};
        },
        false, out.string());
    ASSERT_GE(manifest.Images.size(), 2u);
    // The manifest's first image must be at depth 8, so its pixels are CLUT indices.
    ASSERT_EQ(manifest.Images[0].Depth, 8);
    const fs::path edited = out / manifest.Images[0].File;
    const Bytes exported = ReadWholeFile(edited.string());
    PngPicture png = DecodePng(exported, "edited");
    auto& px = png.Colours.Pixels;
    // A pixel of the last row takes another colour of the picture, one whose
    // file keeps the export's size, so that its first half stays as exported.
    const std::vector<uint32_t> before = px;
    const std::set<uint32_t> colours(before.begin(), before.end());
    const auto width = static_cast<size_t>(png.Colours.Width);
    Bytes again;
    // Walks back from the last pixel through the last row (indices size-1 down to size-width),
    // trying each colour of the picture other than 0 and the pixel's own. It stops at the first
    // plain encoding whose size equals the export's.
    for (size_t at = before.size(); at-- > before.size() - width && again.size() != exported.size();)
        for (const uint32_t colour : colours) {
            if (colour == 0 || colour == before[at])
                continue;
            px = before;
            px[at] = colour;
            // PngRows::Plain is used for the re-encoding so that the edited file can keep the
            // exported size.
            again = EncodePng(png.Colours, {}, PngRows::Plain);
            if (again.size() == exported.size())
                break;
        }
    ASSERT_EQ(again.size(), exported.size());
    const auto differ = std::mismatch(exported.begin(), exported.end(), again.begin()).first;
    // The first differing byte must lie past the file's middle, so the edit sits after the first
    // half of the exported bytes.
    ASSERT_GT(differ - exported.begin(), static_cast<std::ptrdiff_t>(exported.size() / 2));
    FileStream(edited.string(), FileStream::Mode::Create).WriteBuffer(again);

    const BatchImportResult r
        = ImportPngs(m_cat, std::nullopt, out.string(), {}, test::RewriteAndRead(m_cat, {false, false, {}}, m_view));
    EXPECT_TRUE(r.Written);
    ASSERT_EQ(r.Lines.size(), manifest.Images.size());
    // Exactly one stored value changes, and the picture now shows the edited pixels.
    EXPECT_EQ(r.Lines[0].Report.Changed, 1u);
    for (size_t i = 0; i < r.Lines.size(); ++i)
        EXPECT_EQ(r.Lines[i].State, i == 0 ? ImportLine::Status::Imported : ImportLine::Status::Unchanged)
            << r.Lines[i].File << ": " << r.Lines[i].Why;
    EXPECT_EQ(ImagePicture(m_cat, 1, {1, kTimFlags8Bit, 0}, false).Colours.Pixels, px);
}

// ---- PNGs another program wrote ---------------------------------------------

bool HaveImageMagick()
{
    // The check is made once per run. It must find ImageMagick's own convert with PNG among its
    // formats, since another program of that name would not do.
    static const bool real
        = std::system("convert -version 2>/dev/null | grep -q ImageMagick && convert -list format 2>/dev/null "
                      "| grep -q PNG")
        == 0;
    return real;
}

// An exported picture (RGBA when any of it is transparent) saved again by
// ImageMagick with `options` (between the input and the output name), and
// read back as the import reads it.
std::optional<PngPicture> ThroughImageMagick(
    const fs::path& dir, const PngPicture& shown, const std::string& options, const std::string& output)
{
    const fs::path in = dir / "exported.png", out = dir / "saved.png";
    // Alpha is written only when some pixel is fully transparent; otherwise the export is RGB, as
    // the window shows it.
    const bool transparent = std::find(shown.Alpha.begin(), shown.Alpha.end(), 0) != shown.Alpha.end();
    FileStream(in.string(), FileStream::Mode::Create)
        .WriteBuffer(
            EncodePng(shown.Colours, transparent ? std::span<const uint8_t>(shown.Alpha) : std::span<const uint8_t>()));
    // The options go between the two file names. `output`, such as "PNG8:", is a format prefix in
    // front of the output path that forces the PNG type written.
    const std::string command = "convert '" + in.string() + "' " + options + " '" + output + out.string() + "'";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << command;
        return std::nullopt;
    }
    // The saved file is read with the import's own decoder, so each case sees what an import would
    // see.
    return DecodePng(ReadWholeFile(out.string()), "saved.png");
}

TEST_F(PngRoundTrip, PngsSavedAgainByImageMagickChangeOnlyTheirEditedPixels)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick's convert is not installed (apt-get install imagemagick)";
    Load(Archive().Build());
    const Bytes before = File();
    // Image 1 at 8 bits shows at most 256 colours, so a palette PNG holds it exactly.
    const ImageChoice choice{1, kTimFlags8Bit, 0};
    const PngPicture shown = ImagePicture(m_cat, 1, choice, false);
    const StoredPicture stored = ReadStoredImage(m_cat, 1, choice).Picture;
    const int x = 17, y = 9;
    const size_t edited = static_cast<size_t>(y * shown.Colours.Width + x);
    // A colour the row holds that the pixel does not show.
    uint32_t colour = 0;
    // The last nonzero CLUT word whose colour differs from the pixel's, so the edit can be held
    // exactly.
    for (uint16_t word : stored.Clut)
        if (word != 0 && ColourFromWord(word) != shown.Colours.Pixels[edited])
            colour = ColourFromWord(word);
    char fill[64];
    // The ImageMagick draw option paints the single pixel at (17, 9) in that colour.
    std::snprintf(fill, sizeof fill, "-fill 'rgb(%u,%u,%u)' -draw 'color %d,%d point'", (colour >> 16) & 255,
        (colour >> 8) & 255, colour & 255, x, y);
    const std::string edit = fill;
    struct Case {
        const char* Name;
        std::string Options, Output;
        bool Edited;
    };
    const Case cases[] = {
        {"Strip", "-strip", "", false},
        {"Palette", "", "PNG8:", false},
        {"Rgb", "", "PNG24:", false},
        {"Rgba", "", "PNG32:", false},
        {"SixteenBits", "", "PNG48:", false},
        {"Interlaced", "-interlace PNG", "", false},
        {"EditedPalette", edit, "PNG8:", true},
        {"EditedSixteenBits", edit, "PNG48:", true},
        {"EditedInterlaced", edit + " -interlace PNG", "PNG24:", true},
        // Every colour changes; where a grey equals the colour shown nothing may move.
        {"Grey", "-colorspace Gray", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto png = ThroughImageMagick(m_dir, shown, c.Options, c.Output);
        ASSERT_TRUE(png);
        ASSERT_EQ(png->Colours.Pixels.size(), shown.Colours.Pixels.size());
        const PngImportPlan plan = PlanPngImport(m_cat, std::nullopt, 1, choice, *png, {}, "saved.png");
        size_t differ = 0;
        for (size_t i = 0; i < shown.Colours.Pixels.size(); ++i) {
            // A pixel counts as the same only when its colour matches the export's and it is fully
            // opaque; every such pixel must keep its stored value.
            const bool same = png->Colours.Pixels[i] == shown.Colours.Pixels[i] && png->Alpha[i] == 255;
            differ += !same;
            if (same) {
                ASSERT_EQ(plan.Result.Values[i], stored.Values[i]) << "pixel " << i << " did not change";
            }
        }
        if (!c.Edited) {
            EXPECT_EQ(differ, 0u);
            EXPECT_TRUE(plan.Updates.empty());
        } else if (std::string(c.Name) != "Grey") {
            EXPECT_EQ(differ, 1u);
            EXPECT_EQ(plan.Report.Changed, 1u);
            // The edited pixel must show exactly the chosen colour, because that colour is held in
            // the row.
            EXPECT_EQ(plan.Result.Shown(edited), colour);
        }
    }

    // An erased pixel: whatever the transparency rule makes of it, no other
    // value moves. Exported with transparency, so that what the row shows as
    // transparent is not an edit either.
    const auto erased = ThroughImageMagick(m_dir, ImagePicture(m_cat, 1, choice, true),
        "-alpha set -fill none -draw 'color " + std::to_string(x) + "," + std::to_string(y) + " point'", "PNG32:");
    ASSERT_TRUE(erased);
    ASSERT_EQ(erased->Alpha[edited], 0);
    const PngImportPlan plan = PlanPngImport(m_cat, std::nullopt, 1, choice, *erased, {}, "erased.png");
    // Whatever value the erased pixel takes, every other pixel keeps its stored value.
    for (size_t i = 0; i < stored.Values.size(); ++i)
        if (i != edited) {
            ASSERT_EQ(plan.Result.Values[i], stored.Values[i]) << "pixel " << i;
        }
    // Only plans were made and none was applied, so the file is unchanged.
    EXPECT_TRUE(File() == before);
}

} // namespace
} // namespace vu2
