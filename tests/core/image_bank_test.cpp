/*
 * Checks that OpenBank splits an image bank into fixed-size records and lists each record as a TIM
 * image entry followed by a palette entry. It fills the catalogue arrays, the scan view rows and
 * the palette selection. Each test opens a patterned in-memory file of a chosen size through Open.
 * It then compares catalogue fields, which are indexed from 1, and view text with values worked
 * out from the record layout; only the file's size drives the results.
 */
#include "images/TextureBank.h"

#include "base/Errors.h"
#include "tests/support/ArchiveBuilder.h"

#include <gtest/gtest.h>

namespace vu2 {
namespace {

using test::Pattern;
using Row = std::array<std::string, 5>;

struct Opened {
    Catalogue cat;
    ScanView view;
    BankSelection selection;
};

// Only the file's length matters to OpenBank here; the bytes are a repeating pattern.
Opened Open(BankKind kind, size_t bytes)
{
    Opened o;
    MemoryStream file(Pattern(bytes, 4));
    o.selection = OpenBank(file, kind, o.cat, o.view);
    return o;
}

TEST(OpenBank, ItemRecordsGiveImageAndPaletteEntries)
{
    // Two whole records and the start of a third, which is ignored.
    const Opened o = Open(BankKind::Item, 2 * 10240 + 9000);
    EXPECT_EQ(o.cat.Kind, LoadedKind::ItemBank);
    // 29480 bytes hold two whole 10240-byte records, so four entries: an 8192-byte image at each
    // record's start and a 512-byte palette 8192 bytes in.
    EXPECT_EQ(o.cat.DatCount, 4);
    EXPECT_EQ(o.cat.ImageCount, 2);
    EXPECT_EQ(o.cat.PalCount, 2);
    EXPECT_EQ(o.view.Rows,
        (std::vector<Row>{
            {"1", "TIM Image", "0x0000", "0x2000", "64x64"},
            {"2", "Palette", "0x2000", "0x200", "256x1"},
            {"3", "TIM Image", "0x2800", "0x2000", "64x64"},
            {"4", "Palette", "0x4800", "0x200", "256x1"},
        }));
    EXPECT_EQ(o.view.ImageLines, (std::vector<std::string>{"TIM#1", "TIM#2"}));
    EXPECT_EQ(o.view.PaletteLines, (std::vector<std::string>{"1|256x1", "2|256x1"}));
    EXPECT_TRUE(o.view.EnableImageB);
    EXPECT_TRUE(o.selection.DepthTo8bpp);
    EXPECT_EQ(o.selection.PaletteItem, 1);

    const Catalogue& c = o.cat;
    // Record 2 starts at 10240 (0x2800); its image is entry 3 and its palette entry 4, at 0x2800 +
    // 0x2000 = 0x4800.
    EXPECT_EQ(c.DatPointer[3], 0x2800u);
    EXPECT_EQ(c.DatSize[3], 8192u);
    EXPECT_EQ(c.DatSize[4], 512u);
    EXPECT_EQ((std::array<uint32_t, 2>{c.DatType[3], c.DatType[4]}), (std::array<uint32_t, 2>{1, 2}));
    EXPECT_EQ((std::array<uint16_t, 8>{
                  c.DatP1[3], c.DatP2[3], c.DatP3[3], c.DatP4[3], c.DatP1[4], c.DatP2[4], c.DatP3[4], c.DatP4[4]}),
        (std::array<uint16_t, 8>{0, 0, 64, 64, 0, 0, 256, 1}));
    EXPECT_EQ(c.DatCompressed[3] + c.DatCompressed[4], 0);
    EXPECT_EQ(c.ImageEntry[2], 3);
    EXPECT_EQ(c.ImageKind[2], kImageTim);
    EXPECT_EQ(c.ImageTiled[2], 1);
    EXPECT_EQ(c.ImageCompressed[2], 0);
    EXPECT_EQ((std::array<uint16_t, 4>{c.ImageX[2], c.ImageY[2], c.ImageW[2], c.ImageH[2]}),
        (std::array<uint16_t, 4>{0, 0, 64, 64}));
    EXPECT_EQ(c.PalEntry[2], 4);
    EXPECT_EQ(
        (std::array<uint16_t, 4>{c.PalX[2], c.PalY[2], c.PalW[2], c.PalH[2]}), (std::array<uint16_t, 4>{0, 0, 256, 1}));
    // The same 256 x 1 palette counts as 16 CLUT rows of 16 colours and as one row of 256.
    EXPECT_EQ(c.PalCluts4[2], 16);
    EXPECT_EQ(c.PalCluts8[2], 1);
}

TEST(OpenBank, FileRecordsAreLarger)
{
    // Records are 14336 bytes here: the 64 x 96 image takes 12288 bytes and the palette follows at
    // 12288, so record 2 begins at 14336 = 0x3800.
    const Opened o = Open(BankKind::File, 2 * 14336);
    ASSERT_EQ(o.cat.DatCount, 4);
    EXPECT_EQ(o.view.Rows[1], (Row{"2", "Palette", "0x3000", "0x200", "256x1"}));
    EXPECT_EQ(o.view.Rows[2], (Row{"3", "TIM Image", "0x3800", "0x3000", "64x96"}));
    EXPECT_EQ(o.cat.DatPointer[2], 12288u);
    EXPECT_EQ(o.cat.DatPointer[3], 14336u);
    EXPECT_EQ(o.cat.DatSize[3], 12288u);
    EXPECT_EQ(o.cat.ImageH[2], 96);
    EXPECT_EQ(o.cat.DatP4[3], 96);
    EXPECT_EQ(o.cat.Kind, LoadedKind::FileBank);
    // With two records the selected palette item depends on the kind: 1 for an item bank, 0 for a
    // file bank.
    EXPECT_EQ(o.selection.PaletteItem, 0);
}

TEST(OpenBank, LessThanOneRecordListsNothing)
{
    // The earlier file's counts are replaced; "Image Edit" is enabled all the same.
    Opened o;
    o.cat.DatCount = 7;
    o.cat.ImageCount = 3;
    o.cat.PalCount = 2;
    MemoryStream file(Pattern(10239));
    o.selection = OpenBank(file, BankKind::Item, o.cat, o.view);
    EXPECT_EQ(o.cat.DatCount, 0);
    EXPECT_EQ(o.cat.ImageCount, 0);
    EXPECT_EQ(o.cat.PalCount, 0);
    EXPECT_TRUE(o.view.Rows.empty());
    EXPECT_TRUE(o.view.ImageLines.empty());
    EXPECT_TRUE(o.view.EnableImageB);
    EXPECT_FALSE(o.selection.DepthTo8bpp);
    EXPECT_EQ(o.selection.PaletteItem, -1);

    // One ITEM.DAT record has no second palette to select.
    EXPECT_EQ(Open(BankKind::Item, 10240).selection.PaletteItem, -1);
}

TEST(OpenBank, ListsEveryRecordPastTheArchiveLimit)
{
    // 60 records give 120 entries; the last palette sits 8192 bytes into record 60, at 59 * 10240
    // + 8192.
    const Opened o = Open(BankKind::Item, 60 * 10240);
    EXPECT_EQ(o.cat.DatCount, 120);
    EXPECT_EQ(o.view.Rows.size(), 120u);
    EXPECT_EQ(o.view.ImageLines.back(), "TIM#60");
    EXPECT_EQ(o.cat.PalEntry[60], 120);
    EXPECT_EQ(o.cat.DatPointer[120], 59u * 10240 + 8192);
}

// A file that only claims to be large: the loader needs its size, nothing more.
class HugeFile final : public Stream {
public:
    // 32768 records would make 65536 entries, which OpenBank refuses.
    int64_t Size() const override { return int64_t{32768} * 10240; }
    int64_t Position() const override { return 0; }
    void Seek(int64_t) override { }
    size_t Read(void*, size_t) override { return 0; }
    void Write(const void*, size_t) override { }
    void SetSize(int64_t) override { }
};

TEST(OpenBank, RefusesMoreRecordsThanEntryNumbersHold)
{
    HugeFile file;
    Catalogue cat;
    ScanView view;
    EXPECT_THROW(OpenBank(file, BankKind::Item, cat, view), Error);
    // The kind stays None, so a refused file leaves the catalogue unmarked.
    EXPECT_EQ(cat.Kind, LoadedKind::None);
}

} // namespace
} // namespace vu2
