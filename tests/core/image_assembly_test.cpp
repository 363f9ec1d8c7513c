/*
 * Covers turning archive and bank textures into TIM files, showing them, and writing TIM files
 * back. A fixture builds a file in a temporary folder, opens it and scans it, or opens it as a
 * bank. Images and palettes are numbered from 1 in entry order. ReadyTIM output is compared with
 * TIMs built separately by BuildTim. ReplaceTIM writes through a writer that notes each rewrite
 * and entry update before doing the real write and reload, so tests check what was written, in how
 * many rewrites, and that bad input writes nothing.
 */
#include "images/TimAssembly.h"

#include "archive/ArchiveSession.h"
#include "base/Errors.h"
#include "document/LoadedFile.h"
#include "document/ScanDat.h"
#include "images/ImageDisplay.h"
#include "images/PXLWork.h"
#include "images/TIMVTWork.h"
#include "images/TextureBank.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/RewriteAndRead.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TimBuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace vu2 {
namespace {

using test::ArchiveBuilder;
using test::BuildTim;
using test::GetLE32;
using test::Pattern;
using test::TimBlock;

// Copies count bytes starting at from; from + count must not pass the end of b.
Bytes Slice(const Bytes& b, size_t from, size_t count)
{
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// Row-order pixels of the sample textures.
const Bytes kTexture = Pattern(64 * 2 * 64, 1); // image 1: 8-bit, 64 x 64 units, tiled
const Bytes kSmall = Pattern(32 * 2 * 32, 3); // image 2: compressed and tiled, 32 x 32 units
const Bytes kPalette = Pattern(512, 2); // palette 1: 256 x 1
const Bytes kPalette16 = Pattern(512, 6); // palette 2: 16 x 16
// 65536 pixel bytes (128 units, 2 bytes each, 256 rows) followed by 512 bytes of 256 two-byte
// colours.
const Bytes kWithClut = Pattern(66048, 4); // image 3: 128 x 256 units and 256 colours
// 320 x 240 pixels at 2 bytes each.
const Bytes kBare = Pattern(153600, 5); // image 4: 320 x 240
const Bytes kLast = Pattern(3000, 7);
const Bytes kRaw = Pattern(153600, 8); // image 5: raw picture

// One noted entry update: the entry, its data length and the four words passed.
struct Call {
    int index;
    size_t size;
    std::array<uint16_t, 4> words;
    friend bool operator==(const Call&, const Call&) = default;
};

class TimFiles : public testing::Test {
protected:
    void TearDown() override { m_cat.DatFile.reset(); }

    // Entries 1, 3, 4, 5 and 8 are images 1 to 5 and entries 2 and 6 are palettes 1 and 2;
    // ReplaceTIM on image 2 writes entry 3 and on image 3 entry 4, and entry 7 holds kLast. Tiled
    // textures are stored as TileBlocks of their row-order pixels.
    void LoadArchive()
    {
        ArchiveBuilder b;
        b.Add(1, TileBlocks(kTexture, 64, 64), {320, 0, 64, 64})
            .Add(2, kPalette, {0, 480, 256, 1})
            .AddCompressed(6, TileBlocks(kSmall, 32, 32), {384, 0, 32, 32})
            .AddCompressed(5, kWithClut, {0, 0x6C, 0, 0})
            .AddCompressed(5, kBare, {0, 0x6C, 0, 0})
            .Add(2, kPalette16, {0, 481, 16, 16})
            .Add(0, kLast)
            .AddCompressed(5, kRaw, {0, 0x60, 0, 0});
        Load("GAME.DAT", b.Build());
        ScanDat(*m_cat.DatFile, 1, 0, m_cat, m_view);
        ASSERT_EQ(m_cat.ImageCount, 5);
        ASSERT_EQ(m_cat.PalCount, 2);
    }

    // Two records whose images, palettes and padding all differ.
    Bytes ItemBank()
    {
        Bytes bank;
        for (uint8_t r = 0; r < 2; ++r) {
            const Bytes image = Pattern(8192, static_cast<uint8_t>(10 + r));
            const Bytes palette = Pattern(512, static_cast<uint8_t>(20 + r));
            bank.insert(bank.end(), image.begin(), image.end());
            bank.insert(bank.end(), palette.begin(), palette.end());
            bank.resize(bank.size() + 1536, 0);
        }
        return bank;
    }
    void LoadBank(const char* name, BankKind kind, const Bytes& bytes)
    {
        Load(name, bytes);
        OpenBank(*m_cat.DatFile, kind, m_cat, m_view);
    }

    void Load(const char* name, const Bytes& bytes)
    {
        m_path = (m_dir / name).string();
        {
            // The stream is closed at the end of this scope, so the bytes are on disk before the
            // file is opened.
            FileStream f(m_path, FileStream::Mode::Create);
            f.WriteBuffer(bytes);
        }
        OpenDatFile(m_cat, m_path);
    }

    // The real rewrite and reload, with each rewrite and each entry in it noted.
    EntryWriter Writer()
    {
        // m_rewrites counts calls and m_calls collects every entry in them, so a single ReplaceTIM
        // that writes two entries at once shows as one rewrite.
        return [this](std::vector<EntryUpdate> updates) {
            ++m_rewrites;
            for (const EntryUpdate& u : updates)
                m_calls.push_back({u.Entry, u.Data.size(), u.P});
            test::WriteAndRead(m_cat, BackupOptions{false, false, {}}, m_view)(std::move(updates));
        };
    }

    Bytes File() const { return ReadWholeFile(m_path); }

    test::TempFolder m_folder{"vu2-tim"};
    fs::path m_dir = m_folder.Path();
    std::string m_path;
    Catalogue m_cat;
    ScanView m_view;
    std::vector<Call> m_calls;
    int m_rewrites = 0;
};

TEST_F(TimFiles, ReadyTimAssemblesArchiveTextures)
{
    LoadArchive();
    const TimBlock clut{0, 480, 256, 1, kPalette};
    // The TIM holds the pixels untiled, in row order as kTexture was before tiling, with the
    // entry's words as the image block's position and size and the palette's words for the CLUT.
    EXPECT_EQ(ReadyTIM(m_cat, 1, 1, kTimFlags8Bit), BuildTim(9, clut, {320, 0, 64, 64, kTexture}));
    EXPECT_EQ(ReadyTIM(m_cat, 1, 1, kTimFlags4Bit), BuildTim(8, clut, {320, 0, 64, 64, kTexture}));
    // "16bpp": no CLUT block, the width still in 16-bit units.
    EXPECT_EQ(ReadyTIM(m_cat, 1, kNoPalette, kTimFlags8Bit), BuildTim(2, std::nullopt, {320, 0, 64, 64, kTexture}));
    // Compressed and tiled: decoded, then untiled.
    EXPECT_EQ(ReadyTIM(m_cat, 2, 2, kTimFlags8Bit),
        BuildTim(9, TimBlock{0, 481, 16, 16, kPalette16}, {384, 0, 32, 32, kSmall}));
}

TEST_F(TimFiles, ReadyTimOfPicturesInsideCompressedEntries)
{
    LoadArchive();
    // CLUT block 524 = 12 + 512 bytes and image block 65548 = 12 + 65536, taken from the colours
    // after and the pixels before byte 65536 of the entry; the palette's position comes out as 0,
    // 0.
    const Bytes own = ReadyTIM(m_cat, 3, kOwnPalette, 2);
    EXPECT_EQ(GetLE32(own, 4), 9u);
    EXPECT_EQ(GetLE32(own, 8), 524u);
    EXPECT_EQ(GetLE32(own, 8 + 524), 65548u);
    EXPECT_EQ(own,
        BuildTim(
            9, TimBlock{0, 0, 256, 1, Slice(kWithClut, 65536, 512)}, {0, 0, 128, 256, Slice(kWithClut, 0, 65536)}));

    const Bytes bare = ReadyTIM(m_cat, 4, kNoPalette, 2);
    EXPECT_EQ(GetLE32(bare, 4), 2u);
    // 153612 = 12 + 153600: one image block and no CLUT.
    EXPECT_EQ(GetLE32(bare, 8), 153612u);
    EXPECT_EQ(bare, BuildTim(2, std::nullopt, {0, 0, 320, 240, kBare}));
}

TEST_F(TimFiles, ReadyTimRefusesWhatTheFileDoesNotList)
{
    LoadArchive();
    // Refused: image 5, the raw picture; image 0; palette 3 of two; palette argument -2.
    EXPECT_THROW(ReadyTIM(m_cat, 5, 1, 9), Error);
    EXPECT_THROW(ReadyTIM(m_cat, 0, 1, 9), Error);
    EXPECT_THROW(ReadyTIM(m_cat, 1, 3, 9), Error);
    EXPECT_THROW(ReadyTIM(m_cat, 1, -2, 9), Error);
}

// Literal colours for a texture whose every byte is 0x10 (at 4 bits colours 0
// and 1 of the chosen group, at 8 bits colour 16, at 16 bits the word 0x1010)
// and a palette with known colours in groups 0 and 3.
TEST_F(TimFiles, DecodeImageShowsTheChosenColours)
{
    // Colours 0, 1 sit in group 0 and 48, 49 in group 3 (3 * 16); the rest are 0x7FFF. The texture
    // is 32 x 32 units, 2048 bytes.
    std::vector<uint16_t> colours(256, 0x7FFF);
    colours[0] = 0x001F;
    colours[1] = 0x03E0;
    colours[48] = 0x7C00;
    colours[49] = 0x4210;
    Load("COLOURS.DAT",
        ArchiveBuilder()
            .Add(1, Bytes(2048, 0x10), {0, 0, 32, 32})
            .Add(2, test::Words(colours), {0, 480, 256, 1})
            .Build());
    ScanDat(*m_cat.DatFile, 1, 0, m_cat, m_view);
    ASSERT_EQ(m_cat.ImageCount, 1);
    const struct {
        ImageChoice choice;
        int width;
        uint32_t left, right;
    } cases[] = {
        {{1, kTimFlags4Bit, 0}, 128, 0xF80700, 0x00F807}, {{1, kTimFlags4Bit, 3}, 128, 0x0000F8, 0x808484},
        {{1, kTimFlags4Bit, -1}, 128, 0xF80700, 0x00F807}, // nothing selected: row 0
        {{1, kTimFlags8Bit, 0}, 64, 0xF8FFFF, 0xF8FFFF},
        {{0, kTimFlags4Bit, 3}, 32, 0x800420, 0x800420}, // no palette: the words themselves
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "palette " << c.choice.Palette << ", flags " << int(c.choice.Flags)
                                        << ", CLUT row " << c.choice.ClutRow);
        const Bitmap shown = DecodeImage(m_cat, 1, c.choice);
        ASSERT_EQ(shown.Width, c.width);
        ASSERT_EQ(shown.Height, 32);
        // Index of the first pixel in row 31, the last of 32.
        const size_t lastRow = 31 * static_cast<size_t>(c.width);
        EXPECT_EQ(shown.Pixels.at(0), c.left);
        EXPECT_EQ(shown.Pixels.at(1), c.right);
        EXPECT_EQ(shown.Pixels.at(lastRow), c.left);
        EXPECT_EQ(shown.Pixels.at(lastRow + 1), c.right);
    }
}

TEST_F(TimFiles, DecodeImageShowsEachKind)
{
    LoadArchive();
    // A picture with its own colours ignores the choice: pixel bytes index its
    // 256 colours, each word spread to 8-bit channels as the display does.
    const Bitmap own = DecodeImage(m_cat, 3, {2, kTimFlags4Bit, 7});
    EXPECT_EQ(own.Width, 256);
    EXPECT_EQ(own.Height, 256);
    // Each pixel byte picks a word from the colour table at byte 65536; the word times 8, shifted
    // right 2 and shifted right 7, each masked to 8 bits, give the three channels.
    const auto ownColour = [](size_t pixel) {
        const uint32_t w = LoadLE16(&kWithClut.at(65536 + 2 * size_t{kWithClut.at(pixel)}));
        return (((w * 8) & 0xFF) << 16) | (((w >> 2) & 0xFF) << 8) | ((w >> 7) & 0xFF);
    };
    for (size_t pixel : {size_t{0}, size_t{1}, size_t{65535}})
        EXPECT_EQ(own.Pixels.at(pixel), ownColour(pixel)) << "pixel " << pixel;
    EXPECT_EQ(DecodeImage(m_cat, 4, {}).Width, 320);
    Bitmap raw;
    // The raw picture is shown as PXLToBitmap shows its bytes.
    PXLToBitmap(kRaw, raw);
    EXPECT_EQ(DecodeImage(m_cat, 5, {}).Pixels, raw.Pixels);
}

TEST_F(TimFiles, ReplaceTimWritesImageAndPaletteInOneRewrite)
{
    LoadArchive();
    // 64 units by 96 rows: 12288 bytes, stored tiled; the 16 colours take 32 bytes.
    const Bytes pixels = Pattern(64 * 2 * 96, 30); // taller than before
    const Bytes colours = Pattern(32, 31); // 16 colours instead of 256
    const Bytes tim = BuildTim(9, TimBlock{1, 2, 16, 1, colours}, {5, 6, 64, 96, pixels});
    ReplaceTIM(m_cat, tim, 1, 1, Writer());

    // Both entries go in one rewrite, each with the words of its own TIM block.
    EXPECT_EQ(m_calls, (std::vector<Call>{{1, 12288, {5, 6, 64, 96}}, {2, 32, {1, 2, 16, 1}}}));
    EXPECT_EQ(m_rewrites, 1);
    EXPECT_EQ(m_cat.EntryBytes(1), TileBlocks(pixels, 64, 96));
    EXPECT_EQ(m_cat.EntryBytes(2), colours);
    // Entries after the changed ones keep their bytes.
    EXPECT_EQ(m_cat.EntryBytes(7), kLast);
    // The table now describes the new TIM, which comes back unchanged.
    EXPECT_EQ(ReadyTIM(m_cat, 1, 1, kTimFlags8Bit), tim);
}

TEST_F(TimFiles, ReplaceTimWithoutPalette)
{
    LoadArchive();
    // A compressed texture is stored tiled and encoded again.
    const Bytes pixels = Pattern(32 * 2 * 64, 32);
    const Bytes tim = BuildTim(2, std::nullopt, {7, 8, 32, 64, pixels});
    ReplaceTIM(m_cat, tim, 2, kNoPalette, Writer());
    ASSERT_EQ(m_calls.size(), 1u);
    EXPECT_EQ(m_calls[0].index, 3);
    // Image 2 is entry 3: tiled, then LZSS-encoded.
    EXPECT_EQ(m_cat.EntryBytes(3), LZSSEncode(TileBlocks(pixels, 32, 64)));
    EXPECT_EQ(ReadyTIM(m_cat, 2, kNoPalette, 2), tim);

    // Whatever the flags say, the first block is taken as the image: here a CLUT.
    const Bytes clutAsImage = Pattern(2048, 33);
    ReplaceTIM(
        m_cat, BuildTim(9, TimBlock{9, 9, 32, 32, clutAsImage}, {0, 0, 64, 64, kTexture}), 1, kNoPalette, Writer());
    EXPECT_EQ(m_calls.back(), (Call{1, 2048, {9, 9, 32, 32}}));
    EXPECT_EQ(m_cat.EntryBytes(1), clutAsImage);
}

TEST_F(TimFiles, ReplaceTimOfPictureWithItsOwnColours)
{
    LoadArchive();
    const Bytes pixels = Pattern(65536, 40);
    const Bytes colours = Pattern(512, 41);
    const Bytes tim = BuildTim(9, TimBlock{3, 3, 256, 1, colours}, {4, 4, 128, 256, pixels});
    ReplaceTIM(m_cat, tim, 3, kOwnPalette, Writer());

    // Pixels and colours go back together, compressed, under the entry's own words.
    Bytes plain = pixels;
    plain.insert(plain.end(), colours.begin(), colours.end());
    // The entry keeps its own words, not the TIM's 4, 4, 128, 256, and holds the pixels followed
    // by the colours, compressed.
    EXPECT_EQ(m_calls, (std::vector<Call>{{4, LZSSEncode(plain).size(), {0, 0x6C, 0, 0}}}));
    EXPECT_EQ(LZSSDecode(m_cat.EntryBytes(4)), plain);
    EXPECT_EQ(
        ReadyTIM(m_cat, 3, kOwnPalette, 2), BuildTim(9, TimBlock{0, 0, 256, 1, colours}, {0, 0, 128, 256, pixels}));
}

TEST_F(TimFiles, ReplaceTimRefusesBrokenFilesBeforeWriting)
{
    LoadArchive();
    const Bytes good = BuildTim(9, TimBlock{0, 0, 256, 1, kPalette}, {0, 0, 64, 64, kTexture});
    // The length word at byte 8 is the CLUT block's; at 8 + 524 it is the image block's, since the
    // CLUT block is 524 bytes.
    auto withLength = [&](size_t at, uint32_t length) {
        Bytes t = good;
        test::PutLE32(t, at, length);
        return t;
    };
    const struct {
        const char* name;
        Bytes tim;
        int image;
        int32_t palette;
        const char* says;
    } cases[] = {
        {"CLUT block of 12 bytes", withLength(8, 12), 1, 1, "states a length of 12"},
        {"image block of 0 bytes", withLength(8 + 524, 0), 1, 1, "states a length of 0"},
        {"no image block after the CLUT", Slice(good, 0, 8 + 524), 1, 1, "must hold a CLUT block and an image block"},
        {"ends inside the image", Slice(good, 0, good.size() - 1), 1, 1,
            "states 8192 bytes of data, but the file ends after 8191"},
        {"not even a header", Slice(good, 0, 19), 1, kNoPalette, "ends before its image block header at byte 8"},
        {"too few pixels for the blocks", BuildTim(2, std::nullopt, {0, 0, 64, 64, Pattern(8000)}), 1, kNoPalette,
            "needs 8192"},
        {"own colours missing", BuildTim(2, std::nullopt, {0, 0, 128, 256, kWithClut}), 3, kOwnPalette,
            "needs a CLUT block and an image block"},
        {"no such palette argument", good, 1, -2, "Palette argument -2"},
        {"no such palette", good, 1, 3, "Palette 3 does not exist"},
        // Blocks are 32 units wide: narrower or ragged images would lose columns.
        {"16 units wide, tiled", BuildTim(8, TimBlock{0, 0, 16, 1, Pattern(32)}, {0, 0, 16, 64, Pattern(16 * 2 * 64)}),
            1, 1, "16 units wide; image 1 is stored in blocks of 32 units"},
        {"48 units wide, tiled", BuildTim(9, TimBlock{0, 0, 256, 1, kPalette}, {0, 0, 48, 64, Pattern(48 * 2 * 64)}), 1,
            1, "48 units wide"},
        {"16 units wide, compressed and tiled", BuildTim(2, std::nullopt, {0, 0, 16, 32, Pattern(16 * 2 * 32)}), 2,
            kNoPalette, "must be a multiple of 32 units"},
    };
    // The error text of each case is checked; afterwards no update may have reached the writer in
    // any case and the file must be unchanged.
    const Bytes before = File();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ReplaceTIM(m_cat, c.tim, c.image, c.palette, Writer());
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(m_calls.empty());
    EXPECT_EQ(File(), before);
}

TEST_F(TimFiles, BankTextureReadsAsA256ColourTim)
{
    const Bytes bank = ItemBank();
    LoadBank("ITEM.DAT", BankKind::Item, bank);
    const Bytes tim = ReadyTIM(m_cat, 1, 2, kTimFlags8Bit);
    // CLUT block 524 and image block 8204 = 12 + 8192, the pixels untiled from record 0 and the
    // colours from record 1's palette.
    EXPECT_EQ(GetLE32(tim, 8), 524u);
    EXPECT_EQ(GetLE32(tim, 8 + 524), 8204u);
    EXPECT_EQ(tim,
        BuildTim(9, TimBlock{0, 0, 256, 1, Slice(bank, 10240 + 8192, 512)},
            {0, 0, 64, 64, UntileBlocks(Slice(bank, 0, 8192), 64, 64)}));
}

TEST_F(TimFiles, BankTextureIsWrittenBackInPlace)
{
    const Bytes bank = ItemBank();
    LoadBank("ITEM.DAT", BankKind::Item, bank);
    const ScanView viewBefore = m_view;
    const Bytes pixels = Pattern(8192, 50);
    const Bytes colours = Pattern(512, 51);
    ReplaceTIM(m_cat, BuildTim(9, TimBlock{0, 0, 256, 1, colours}, {0, 0, 64, 64, pixels}), 1, 1, Writer());

    Bytes expected = bank;
    const Bytes tiled = TileBlocks(pixels, 64, 64);
    // The tiled pixels overwrite bytes 0 to 8191 and the colours the next 512; every other byte of
    // the bank stays.
    std::copy(tiled.begin(), tiled.end(), expected.begin());
    std::copy(colours.begin(), colours.end(), expected.begin() + 8192);
    EXPECT_EQ(File(), expected);
    // Read again by the bank loader: the same view as before.
    EXPECT_EQ(m_cat.Kind, LoadedKind::ItemBank);
    // The file is read again as a bank, so rows and lines match the view from before the write.
    EXPECT_EQ(m_view.Rows, viewBefore.Rows);
    EXPECT_EQ(m_view.ImageLines, viewBefore.ImageLines);
    EXPECT_EQ(m_view.PaletteLines, viewBefore.PaletteLines);
}

TEST_F(TimFiles, BankRefusesWhatDoesNotFitItsSlot)
{
    const struct {
        const char* name;
        const char* file;
        BankKind kind;
        Bytes tim;
        const char* says;
    } cases[] = {
        {"image too small", "ITEM.DAT", BankKind::Item,
            BuildTim(9, TimBlock{0, 0, 256, 1, Pattern(512)}, {0, 0, 64, 32, Pattern(4096)}),
            "ITEM.DAT keeps exactly 8192 bytes for each image (64 x 64 units, 8 bits per pixel); the TIM's image gives "
            "4096 bytes"},
        {"palette of 16 colours", "ITEM.DAT", BankKind::Item,
            BuildTim(9, TimBlock{0, 0, 16, 1, Pattern(32)}, {0, 0, 64, 64, Pattern(8192)}),
            "ITEM.DAT keeps exactly 512 bytes for each palette (256 colours); the TIM's palette gives 32 bytes"},
        {"an ITEM.DAT image in FILE.DAT", "FILE.DAT", BankKind::File,
            BuildTim(9, TimBlock{0, 0, 256, 1, Pattern(512)}, {0, 0, 64, 64, Pattern(8192)}),
            "FILE.DAT keeps exactly 12288 bytes for each image (64 x 96 units"},
    };
    // Each case loads a fresh bank; m_calls is never cleared, so a write in any case fails every
    // later check.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bank = ItemBank();
        if (c.kind == BankKind::File)
            bank.resize(2 * 14336, 0);
        LoadBank(c.file, c.kind, bank);
        try {
            ReplaceTIM(m_cat, c.tim, 1, 1, Writer());
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        EXPECT_TRUE(m_calls.empty());
        EXPECT_EQ(File(), bank);
    }
}

} // namespace
} // namespace vu2
