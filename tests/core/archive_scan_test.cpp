/*
 * Checks ScanDat, which reads an archive's record table from a stream for a given game and mode.
 * It fills a Catalogue, whose per-entry arrays are indexed from 1, and a ScanView of table rows,
 * image, palette, music and effect lines, and enable flags. Each archive is built in memory with
 * ArchiveBuilder from Pattern bytes, LZSS-encoded where a record's contents are compressed, and
 * read through a MemoryStream. A parameterised table puts each type code of both modes alone in an
 * archive. The other tests cover numbering, sector pointers, table ends, which game and mode get
 * listed, the sound-effects entry and what a read error leaves behind.
 */
#include "archive/ArchiveScanner.h"

#include "base/Errors.h"
#include "document/ScanDat.h"
#include "tests/support/ArchiveBuilder.h"

#include <gtest/gtest.h>

#include <optional>

namespace vu2 {
namespace {

using test::ArchiveBuilder;
using test::Pattern;
using Row = std::array<std::string, 5>;

// What one ScanDat call fills in, kept together so each test can check both.
struct Scanned {
    Catalogue cat;
    ScanView view;
};

// Game 1 and mode 0 unless given; ScanDat writes into s.cat and s.view in place.
Scanned Scan(const Bytes& file, int game = 1, int mode = 0)
{
    Scanned s;
    MemoryStream stream(file);
    ScanDat(stream, game, mode, s.cat, s.view);
    return s;
}

// One entry of each type code, alone in an archive.
struct TypeCase {
    // Also the test's name, through PrintTo and the instantiation below.
    const char* name;
    int mode;
    uint32_t type;
    // The record's four 16-bit fields: for images and palettes the last two are width and height
    // (64, 256 lists 64x256); for compressed data the second is the content code.
    std::array<uint16_t, 4> p;
    size_t decodedLength; // kind-4 pictures: length of the plain data that is stored compressed
    const char* typeText; // nullptr: unknown code
    // Expected fifth cell of the row.
    const char* other;
    const char* imageLine; // nullptr: none
    const char* paletteLine;
    const char* musicLine;
    // Expected DatCompressed[1], and ImageCompressed[1] when there is an image.
    uint8_t compressed;
    int imageKind; // -1: no image
    // Expected EnableSoundB.
    bool soundB;
};

// Mode 0 compresses codes 5, 6 and 7, mode 1 codes 7 and 8. Content codes 0x5E, 0x60, 0x6C (mode
// 0) and 0x800E, 0x8010, 0x801C (mode 1) pick Room Data, RAW Image or TIM Image, and one mode's
// code gets no label in the other. A picture's decoded length picks its layout: 66048 lists
// 128x256, 153600 lists 320x240, 1000 lists none.
const TypeCase kTypeCases[] = {
    {"PcData", 0, 0, {}, 0, "Data", "", nullptr, nullptr, nullptr, 0, -1, false},
    {"PcTim", 0, 1, {320, 0, 64, 256}, 0, "TIM Image", "64x256", "TIM#1|64x256", nullptr, nullptr, 0, 0, false},
    {"PcPalette", 0, 2, {0, 480, 256, 1}, 0, "Palette", "256x1", nullptr, "#1|256x1", nullptr, 0, -1, false},
    {"PcSoundEffects", 0, 3, {}, 0, "Sound Effects", "", nullptr, nullptr, nullptr, 0, -1, true},
    {"PcMusic", 0, 4, {}, 0, "BGMusic", "", nullptr, nullptr, "Background Music#1", 0, -1, true},
    {"PcRoomData", 0, 5, {0, 0x5E, 0, 0}, 0, "Compress Data", "Room Data", nullptr, nullptr, nullptr, 1, -1, false},
    {"PcRawPicture", 0, 5, {0, 0x60, 0, 0}, 0, "Compress Data", "RAW Image", "RAW#1|320x240", nullptr, nullptr, 1, 1,
        false},
    {"PcPictureWithClut", 0, 5, {0, 0x6C, 0, 0}, 66048, "Compress Data", "TIM Image", "CTIM#1|128x256", nullptr,
        nullptr, 1, 4, false},
    {"PcPictureBare", 0, 5, {0, 0x6C, 0, 0}, 153600, "Compress Data", "TIM Image", "CTIM#1|320x240", nullptr, nullptr,
        1, 4, false},
    {"PcPictureOddLength", 0, 5, {0, 0x6C, 0, 0}, 1000, "Compress Data", "TIM Image", nullptr, nullptr, nullptr, 1, -1,
        false},
    {"PcOtherContent", 0, 5, {0, 0x801C, 0, 0}, 0, "Compress Data", "", nullptr, nullptr, nullptr, 1, -1, false},
    {"PcCompressTim", 0, 6, {0, 0, 128, 256}, 0, "Compress Tim Image", "128x256", "CTIM#1|128x256", nullptr, nullptr, 1,
        0, false},
    {"PcCompressData2", 0, 7, {}, 0, "Compress Data 2", "", nullptr, nullptr, nullptr, 1, -1, false},
    {"PcRiff", 0, 0x46464952, {}, 0, "SPE", "", nullptr, nullptr, nullptr, 0, -1, false},
    {"PcUnknown", 0, 8, {1, 2, 3, 4}, 0, nullptr, "", nullptr, nullptr, nullptr, 0, -1, false},
    {"Ps1Data", 1, 0, {}, 0, "Data", "", nullptr, nullptr, nullptr, 0, -1, false},
    {"Ps1Tim", 1, 1, {320, 0, 64, 256}, 0, "TIM Image", "64x256", "TIM#1|64x256", nullptr, nullptr, 0, 0, false},
    {"Ps1Palette", 1, 2, {0, 480, 16, 4}, 0, "Palette", "16x4", nullptr, "#1|16x4", nullptr, 0, -1, false},
    {"Ps1VagHeader", 1, 3, {}, 0, "VAG Header", "", nullptr, nullptr, nullptr, 0, -1, false},
    // A sound bank's body whose bytes are no sound chip ADPCM (the pattern's
    // blocks name filters and shifts the chip does not have): no samples, so
    // no Sound page. Real banks enable it (the sample tests).
    {"Ps1VagBody", 1, 4, {}, 0, "VAG Body", "", nullptr, nullptr, nullptr, 0, -1, false},
    {"Ps1VagConfig", 1, 5, {0, 0x6C, 0, 0}, 0, "VAG Config", "", nullptr, nullptr, nullptr, 0, -1, false},
    {"Ps1Unk", 1, 6, {}, 0, "UNK", "", nullptr, nullptr, nullptr, 0, -1, false},
    {"Ps1RoomData", 1, 7, {0, 0x800E, 0, 0}, 0, "Compress Data", "Room Data", nullptr, nullptr, nullptr, 1, -1, false},
    {"Ps1RawPicture", 1, 7, {0, 0x8010, 0, 0}, 0, "Compress Data", "RAW Image", "RAW#1|320x240", nullptr, nullptr, 1, 1,
        false},
    {"Ps1PictureBare", 1, 7, {0, 0x801C, 0, 0}, 153600, "Compress Data", "TIM Image", "CTIM#1|320x240", nullptr,
        nullptr, 1, 4, false},
    {"Ps1PictureWithClut", 1, 7, {0, 0x801C, 0, 0}, 66048, "Compress Data", "TIM Image", "CTIM#1|128x256", nullptr,
        nullptr, 1, 4, false},
    {"Ps1PcContentCode", 1, 7, {0, 0x5E, 0, 0}, 0, "Compress Data", "", nullptr, nullptr, nullptr, 1, -1, false},
    {"Ps1CompressTim", 1, 8, {0, 0, 32, 64}, 0, "Compress Tim Image", "32x64", "CTIM#1|32x64", nullptr, nullptr, 1, 0,
        false},
    {"Ps1Riff", 1, 0x46464952, {}, 0, nullptr, "", nullptr, nullptr, nullptr, 0, -1, false},
};

// Failure messages show a case by its name only.
void PrintTo(const TypeCase& c, std::ostream* os)
{
    *os << c.name;
}

class TypeCodes : public testing::TestWithParam<TypeCase> { };

// nullptr gives no lines, anything else exactly one.
std::vector<std::string> Lines(const char* line)
{
    return line ? std::vector<std::string>{line} : std::vector<std::string>{};
}

TEST_P(TypeCodes, RowListsAndCatalogue)
{
    const TypeCase& c = GetParam();
    // Compressed pictures are built from plain data of decodedLength, since the scan judges a
    // picture by what it decodes to.
    const Bytes data = c.decodedLength ? LZSSEncode(Pattern(c.decodedLength)) : Pattern(300);
    const Scanned s = Scan(ArchiveBuilder().Add(c.type, data, c.p).Build(), 1, c.mode);

    ASSERT_EQ(s.cat.DatCount, 1);
    ASSERT_EQ(s.view.Rows.size(), 1u);
    const std::string size = HexCell(static_cast<uint32_t>(data.size()));
    // The single entry sits at 0x0800; an unknown code leaves every cell blank but the pointer.
    const Row expected = c.typeText ? Row{"1", c.typeText, "0x0800", size, c.other} : Row{"", "", "0x0800", "", ""};
    EXPECT_EQ(s.view.Rows[0], expected);
    EXPECT_EQ(s.view.ImageLines, Lines(c.imageLine));
    EXPECT_EQ(s.view.PaletteLines, Lines(c.paletteLine));
    EXPECT_EQ(s.view.MusicLines, Lines(c.musicLine));
    EXPECT_EQ(s.cat.DatCompressed[1], c.compressed);
    EXPECT_EQ(s.view.EnableImageB, c.imageKind >= 0);
    EXPECT_EQ(s.view.EnableSoundB, c.soundB);
    // In the table only PcSoundEffects enables these: sound with type 3 in mode 0; PcMusic has
    // sound but type 4.
    EXPECT_EQ(s.view.EnableEffectButtons, c.soundB && c.type == (c.mode == 0 ? 3u : 4u));
    EXPECT_EQ(s.cat.ImageCount, c.imageKind >= 0 ? 1 : 0);
    EXPECT_EQ(s.cat.PalCount, c.paletteLine ? 1 : 0);
    EXPECT_EQ(s.cat.BgmCount, c.musicLine ? 1 : 0);
    // SeEntry is the entry number of the sound effects, here entry 1.
    EXPECT_EQ(s.cat.SeEntry, c.soundB && c.type == 3 ? 1 : 0);
    if (c.imageKind >= 0) {
        EXPECT_EQ(s.cat.ImageKind[1], c.imageKind);
        EXPECT_EQ(s.cat.ImageEntry[1], 1);
        EXPECT_EQ(s.cat.ImageCompressed[1], c.compressed);
    }
    EXPECT_EQ(s.cat.Kind, LoadedKind::Archive);
}

INSTANTIATE_TEST_SUITE_P(BothReleases, TypeCodes, testing::ValuesIn(kTypeCases),
    [](const auto& param) { return std::string(param.param.name); });

// Each field is stored under its image or palette number, not its entry number.
TEST(ArchiveScan, ImageAndPaletteFieldsFollowTheRecord)
{
    const Bytes file = ArchiveBuilder()
                           .Add(1, Pattern(10), {320, 16, 64, 256})
                           .Add(2, Pattern(10), {0, 480, 256, 2})
                           .AddCompressed(5, Pattern(66048), {0, 0x6C, 0, 0})
                           .AddCompressed(5, Pattern(153600), {0, 0x6C, 0, 0})
                           .Build();
    const Scanned s = Scan(file);
    const Catalogue& c = s.cat;

    EXPECT_EQ(c.ImageX[1], 320);
    EXPECT_EQ(c.ImageY[1], 16);
    // The plain TIM is tiled; the first compressed picture below is not.
    EXPECT_EQ(c.ImageTiled[1], 1);

    EXPECT_EQ(c.PalEntry[1], 2);
    EXPECT_EQ(c.PalY[1], 480);
    EXPECT_EQ(c.PalCluts4[1], 16); // 256 colours a row: sixteen 16-colour tables
    // A height of 2 gives two 256-colour tables.
    EXPECT_EQ(c.PalCluts8[1], 2);

    // Image numbers skip the palette: images 2 and 3 are entries 3 and 4.
    EXPECT_EQ(c.ImageEntry[2], 3);
    EXPECT_EQ(c.ImageHasClut[2], 1);
    // The table starts after 65536 of the 66048 bytes; the bare picture has no table, so its
    // offset is its full length.
    EXPECT_EQ(c.ImageClutOffset[2], 65536u);
    EXPECT_EQ(c.ImageTiled[2], 0);
    EXPECT_EQ(c.ImageEntry[3], 4);
    EXPECT_EQ(c.ImageHasClut[3], 0);
    EXPECT_EQ(c.ImageClutOffset[3], 153600u);
    EXPECT_EQ(s.view.ImageLines, (std::vector<std::string>{"TIM#1|64x256", "CTIM#2|128x256", "CTIM#3|320x240"}));
}

TEST(ArchiveScan, NumbersFollowFileOrderAndSkipOddPictures)
{
    const Bytes file = ArchiveBuilder()
                           .Add(4, Pattern(5)) // track 1
                           .Add(2, Pattern(5), {0, 0, 16, 1}) // palette 1
                           .AddCompressed(5, Pattern(999), {0, 0x6C, 0, 0}) // no picture: takes no number
                           .Add(1, Pattern(5), {0, 0, 8, 8}) // image 1
                           .AddCompressed(5, Pattern(10), {0, 0x60, 0, 0}) // image 2
                           .Add(4, Pattern(5)) // track 2
                           .Add(2, Pattern(5), {0, 0, 256, 1}) // palette 2
                           .Add(6, Pattern(5), {0, 0, 4, 2}) // image 3
                           .Build();
    const Scanned s = Scan(file);

    // The 999-byte picture gets a row, entry 3, but no image number, so images 1, 2 and 3 are
    // entries 4, 5 and 8.
    EXPECT_EQ(s.view.ImageLines, (std::vector<std::string>{"TIM#1|8x8", "RAW#2|320x240", "CTIM#3|4x2"}));
    EXPECT_EQ(s.view.PaletteLines, (std::vector<std::string>{"#1|16x1", "#2|256x1"}));
    EXPECT_EQ(s.view.MusicLines, (std::vector<std::string>{"Background Music#1", "Background Music#2"}));
    EXPECT_EQ(s.cat.ImageEntry[1], 4);
    EXPECT_EQ(s.cat.ImageEntry[2], 5);
    EXPECT_EQ(s.cat.ImageEntry[3], 8);
    EXPECT_EQ(s.cat.PalEntry[2], 7);
    EXPECT_EQ(s.cat.BgmEntry[2], 6);
    // That skipped entry's row is still labelled as a picture.
    EXPECT_EQ(s.view.Rows[2][4], "TIM Image");
}

TEST(ArchiveScan, PointersFollowSizesInSectors)
{
    // Exact multiples leave no gap, size 0 shares the next entry's pointer,
    // one byte past a sector takes a whole one.
    const std::vector<size_t> sizes{4096, 0, 1, 2049, 4096, 4096, 4096, 4096, 12288, 10};
    // Entries start at 0x0800 in 2048-byte sectors: 4096 bytes run 0x0800 to 0x1800, 2049 takes
    // two sectors (0x2000 to 0x3000), 12288 takes six (0x7000 to 0xA000).
    const std::vector<std::string> pointers{
        "0x0800", "0x1800", "0x1800", "0x2000", "0x3000", "0x4000", "0x5000", "0x6000", "0x7000", "0xA000"};
    ArchiveBuilder b;
    for (size_t k = 0; k < sizes.size(); ++k)
        b.Add(0, Pattern(sizes[k], static_cast<uint8_t>(k)));
    const Scanned s = Scan(b.Build());

    ASSERT_EQ(s.view.Rows.size(), sizes.size());
    for (size_t k = 0; k < sizes.size(); ++k) {
        EXPECT_EQ(s.view.Rows[k][0], std::to_string(k + 1));
        EXPECT_EQ(s.view.Rows[k][2], pointers[k]) << "entry " << k + 1;
        EXPECT_EQ(s.view.Rows[k][3], HexCell(static_cast<uint32_t>(sizes[k])));
    }
    EXPECT_EQ(s.view.Rows[9][0], "10");
    // Entry 10's pointer, 0xA000, as a number.
    EXPECT_EQ(s.cat.DatPointer[10], 40960u);
    EXPECT_EQ(s.view.Rows[1][3], "0x0000");
}

// A table must end within 99 records; anything else lists nothing at all.
TEST(ArchiveScan, TablesWithoutUsableTerminator)
{
    // Records of type 0 with no contents.
    const auto records = [](int n) {
        ArchiveBuilder b;
        for (int k = 0; k < n; ++k)
            b.Add(0, {});
        return b;
    };
    Bytes cutShort = ArchiveBuilder().Add(1, Pattern(10), {0, 0, 8, 8}).Add(0, Pattern(10)).Build();
    // Even record 1, though complete, is not listed.
    cutShort.resize(50); // ends inside record 2, before the terminator
    // 99 records, then the trailing bytes take the 100th record's place.
    Bytes dummAt100 = records(99).WithoutTerminator().Trailing({'d', 'u', 'm', 'm'}).Build();

    const struct {
        const char* name;
        Bytes file;
        int count;
    } cases[] = {
        {"terminator first", ArchiveBuilder().Build(), 0},
        {"empty file", {}, 0},
        {"file ends before terminator", cutShort, 0},
        {"terminator only as record 100", dummAt100, 0},
        {"98 records and terminator", records(98).Build(), 98},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Scanned s = Scan(c.file);
        EXPECT_EQ(s.cat.DatCount, c.count);
        EXPECT_EQ(s.view.Rows.size(), static_cast<size_t>(c.count));
        EXPECT_TRUE(s.view.ImageLines.empty());
        EXPECT_FALSE(s.view.EnableImageB);
    }
}

// Game 0 or 2, or mode 2, lists nothing, even after a scan that did.
TEST(ArchiveScan, OnlyTheSecondGameAndKnownReleasesAreListed)
{
    const Bytes file = ArchiveBuilder().Add(1, Pattern(10), {0, 0, 8, 8}).Add(4, Pattern(10)).Build();
    for (const auto& [game, mode] : {std::pair{0, 0}, std::pair{2, 0}, std::pair{1, 2}}) {
        SCOPED_TRACE(testing::Message() << "game " << game << " mode " << mode);
        Scanned s;
        MemoryStream stream(file);
        ScanDat(stream, 1, 0, s.cat, s.view); // counts left by an earlier scan are reset
        ScanDat(stream, game, mode, s.cat, s.view);
        EXPECT_EQ(s.cat.DatCount, 0);
        EXPECT_EQ(s.cat.ImageCount, 0);
        EXPECT_EQ(s.cat.BgmCount, 0);
        EXPECT_TRUE(s.view.Rows.empty());
        EXPECT_FALSE(s.view.EnableImageB || s.view.EnableSoundB);
    }
}

TEST(ArchiveScan, LaterSoundEffectsEntryWins)
{
    using test::SoundBank;
    // Two banks in type-3 entries; the later one, entry 3, alone supplies the effect lines and
    // offsets.
    const Bytes first = SoundBank({{4096, 10}, {4106, 10}, {4116, 10}, {0, 0}}, false, 5000);
    const Bytes second = SoundBank({{1024, 10}, {1034, 10}, {0, 0}}, true, 2000);
    const Scanned s = Scan(ArchiveBuilder().Add(3, first).Add(0, Pattern(5)).Add(3, second).Build());

    EXPECT_EQ(s.cat.SeEntry, 3);
    EXPECT_EQ(s.view.EffectLines, (std::vector<std::string>{"Sound Effect #1", "Sound Effect #2"}));
    EXPECT_EQ(s.cat.SeOffset[1], 1024);

    // The release decides: the same file on the PlayStation holds no effects.
    const Scanned ps1 = Scan(ArchiveBuilder().Add(3, first).Build(), 1, 1);
    EXPECT_EQ(ps1.cat.SeEntry, 0);
    EXPECT_TRUE(ps1.view.EffectLines.empty());
}

// ScanDat throws the stream error but keeps the rows and lines made before it.
TEST(ArchiveScan, ReadErrorKeepsWhatWasListed)
{
    const Bytes picture = LZSSEncode(Pattern(66048));
    Bytes file = ArchiveBuilder()
                     .Add(1, Pattern(10), {0, 0, 64, 256})
                     .Add(2, Pattern(10), {0, 0, 256, 1})
                     .Add(5, picture, {0, 0x6C, 0, 0})
                     .Add(4, {})
                     .Build();
    file.resize(file.size() - 2048); // the picture now reaches past the end

    Scanned s;
    MemoryStream stream(file);
    try {
        ScanDat(stream, 1, 0, s.cat, s.view);
        FAIL() << "expected a read error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
    ASSERT_EQ(s.view.Rows.size(), 4u);
    EXPECT_EQ(s.view.Rows[1], (Row{"2", "Palette", "0x1000", "0x000A", "256x1"}));
    // Entry 3 keeps its type, size and label though its picture cannot be read, yet it gets no
    // image line.
    EXPECT_EQ(s.view.Rows[2],
        (Row{"3", "Compress Data", "0x1800", HexCell(static_cast<uint32_t>(picture.size())), "TIM Image"}));
    // Entry 4 holds only its pointer.
    EXPECT_EQ(s.view.Rows[3], (Row{"", "", s.view.Rows[3][2], "", ""}));
    EXPECT_FALSE(s.view.Rows[3][2].empty());
    EXPECT_EQ(s.view.ImageLines, std::vector<std::string>{"TIM#1|64x256"});
    EXPECT_EQ(s.view.PaletteLines, std::vector<std::string>{"#1|256x1"});
    EXPECT_TRUE(s.view.MusicLines.empty());
    EXPECT_EQ(s.cat.ImageCount, 1);
}

} // namespace
} // namespace vu2
