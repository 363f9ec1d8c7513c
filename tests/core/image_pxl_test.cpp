/*
 * Tests the conversions between the 320 x 240 raw 16-bit picture format, in-memory bitmaps and
 * 24-bit BMP files, and the loading and rewriting of raw pictures on disk. Helpers build raw
 * pictures that use every colour word, clear bit 15 (which a round trip through 24-bit colour
 * loses), and write BMPs with other header sizes and row orders. The RawFiles fixture writes files
 * into a temporary folder and opens them into a catalogue. It then checks the file, its backup and
 * the reloaded view after a rewrite.
 */
#include "images/PXLWork.h"

#include "archive/ArchiveSession.h"
#include "base/Errors.h"
#include "document/LoadedFile.h"
#include "document/ScanDat.h"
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
using test::GetLE32;
using test::Pattern;
using test::PutLE16;
using test::PutLE32;

// Every colour word once per 65536 pixels, in a scattered order, with bit 15 set in half of them.
Bytes RawPicture(uint32_t seed)
{
    Bytes raw(kRawPictureBytes);
    // 40503 is odd, so (i + seed) * 40503 modulo 65536 gives distinct words across any 65536
    // consecutive values of i.
    for (size_t i = 0; i < raw.size() / 2; ++i)
        PutLE16(raw, 2 * i, static_cast<uint16_t>((i + seed) * 40503u));
    return raw;
}

Bytes Without15(Bytes raw)
{
    // Odd indices are the high bytes of little-endian words; masking with 0x7F clears bit 15.
    for (size_t i = 1; i < raw.size(); i += 2)
        raw[i] &= 0x7F;
    return raw;
}

// A 24-bit 320 x 240 BMP as another program might write it: `infoBytes` of
// information header, rows bottom-up unless `topDown`.
Bytes ForeignBmp(const Bitmap& picture, uint32_t infoBytes, bool topDown)
{
    // A 14-byte file header precedes the information header, and pixel rows follow at once with no
    // palette.
    const size_t offset = 14 + infoBytes;
    Bytes out(offset + kBmpPixelBytes, 0);
    out[0] = 'B';
    out[1] = 'M';
    PutLE32(out, 2, static_cast<uint32_t>(out.size()));
    PutLE32(out, 10, static_cast<uint32_t>(offset));
    PutLE32(out, 14, infoBytes);
    PutLE32(out, 18, 320);
    // In the BMP format a negative height marks rows stored top-down.
    PutLE32(out, 22, topDown ? static_cast<uint32_t>(-240) : 240u);
    PutLE16(out, 26, 1);
    PutLE16(out, 28, 24);
    for (size_t k = 40; k < infoBytes; ++k)
        out[14 + k] = static_cast<uint8_t>(k); // colour-space fields nobody should read
    for (int y = 0; y < 240; ++y) {
        const size_t fileRow = topDown ? static_cast<size_t>(y) : static_cast<size_t>(239 - y);
        for (int x = 0; x < 320; ++x) {
            const uint32_t px = picture.At(x, y);
            // Rows are 320 * 3 = 960 bytes, already a multiple of 4, so no padding is needed.
            uint8_t* p = out.data() + offset + fileRow * 960 + static_cast<size_t>(x) * 3;
            // Low byte first, the same order BitmapToBMP writes, so only the header differs from
            // its output.
            StoreLE24(p, px);
        }
    }
    return out;
}

Bitmap Shown(const Bytes& raw)
{
    Bitmap b;
    PXLToBitmap(raw, b);
    return b;
}

TEST(PXLToBitmap, ConvertsWordsAndShowsMissingPixelsBlack)
{
    Bytes raw(kRawPictureBytes);
    for (size_t i = 0; i < raw.size(); i += 2)
        PutLE16(raw, i, 0x7FFF);
    const Bitmap white = Shown(raw);
    EXPECT_EQ(white.Width, 320);
    EXPECT_EQ(white.Height, 240);
    EXPECT_EQ(white.Pixels, std::vector<uint32_t>(320 * 240, 0xF8FFFF));

    // 100 whole words and half of one.
    const Bitmap cut = Shown(Bytes(raw.begin(), raw.begin() + 201));
    // 201 bytes hold 100 whole words: pixel 99 is the last one read, the odd byte is dropped, and
    // the rest of the 320 x 240 bitmap stays black.
    EXPECT_EQ(cut.Pixels[99], 0xF8FFFFu);
    EXPECT_EQ(cut.Pixels[100], 0u);
    EXPECT_EQ(cut.Pixels.back(), 0u);
    EXPECT_EQ(cut.Pixels.size(), 320u * 240);
}

TEST(BitmapToBMP, WritesAStandard24BitFile)
{
    const Bytes bmp = BitmapToBMP(Shown(RawPicture(1)));
    ASSERT_EQ(bmp.size(), 54u + kBmpPixelBytes);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(GetLE32(bmp, 2), bmp.size());
    EXPECT_EQ(GetLE32(bmp, 10), 54u);
    EXPECT_EQ(GetLE32(bmp, 14), 40u);
    EXPECT_EQ(GetLE32(bmp, 18), 320u);
    EXPECT_EQ(GetLE32(bmp, 22), 240u);
    EXPECT_EQ(GetLE32(bmp, 26), 1u | 24u << 16); // planes, bits per pixel
    // Offset 30 is the compression field; 0 means plain rows.
    EXPECT_EQ(GetLE32(bmp, 30), 0u);

    // Odd widths pad each row to 4 bytes; the bottom row comes first.
    Bitmap small;
    small.Reset(3, 2);
    small.Pixels = {0x010203, 0, 0, 0x0A0B0C, 0, 0x112233};
    const Bytes tiny = BitmapToBMP(small);
    // Each 3-pixel row is 9 bytes, padded to 12; two rows add 24 bytes after the 54-byte headers.
    ASSERT_EQ(tiny.size(), 54u + 2 * 12);
    // Row y = 1 (0x0A0B0C, 0, 0x112233) is written first, each pixel low byte first, followed by
    // three pad bytes.
    EXPECT_EQ(Bytes(tiny.begin() + 54, tiny.end()),
        (Bytes{0x0C, 0x0B, 0x0A, 0, 0, 0, 0x33, 0x22, 0x11, 0, 0, 0, 0x03, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(BMPToPXL, RoundTripKeepsAllButBit15)
{
    const Bytes raw = RawPicture(7);
    // 24-bit colour has no room for bit 15, so the expected words have it cleared.
    EXPECT_EQ(BMPToPXL(BitmapToBMP(Shown(raw))), Without15(raw));
}

TEST(BMPToPXL, ReadsOnlyTheLastPixelRows)
{
    const Bytes raw = Without15(RawPicture(3));
    const Bitmap picture = Shown(raw);
    // A 124-byte information header changes nothing.
    EXPECT_EQ(BMPToPXL(ForeignBmp(picture, 124, false)), raw);

    // Rows stored top-down come back upside down.
    const Bytes flipped = BMPToPXL(ForeignBmp(picture, 40, true));
    // Raw rows are 320 * 2 = 640 bytes; row y of the result must equal row 239 - y of the
    // original, checked at the top, inside and at the bottom.
    for (size_t y : {size_t{0}, size_t{17}, size_t{239}})
        EXPECT_TRUE(std::equal(flipped.begin() + static_cast<std::ptrdiff_t>(y * 640),
            flipped.begin() + static_cast<std::ptrdiff_t>(y * 640 + 640),
            raw.begin() + static_cast<std::ptrdiff_t>((239 - y) * 640)))
            << "row " << y;
}

TEST(BMPToPXL, RefusesAShortFile)
{
    try {
        // One byte short of the 320 * 240 * 3 = 230400 bytes of pixel rows.
        BMPToPXL(Bytes(kBmpPixelBytes - 1, 0));
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(
            e.what(), "The BMP file holds 230399 bytes; a 320 x 240 picture needs at least 230400 bytes of pixel rows");
    }
}

TEST(BitmapToPXL, NeedsTheRawPictureSize)
{
    const Bytes raw = RawPicture(9);
    EXPECT_EQ(BitmapToPXL(Shown(raw)), Without15(raw));
    Bitmap other;
    // One row short, so the bitmap no longer matches the raw picture size.
    other.Reset(320, 239);
    EXPECT_THROW(BitmapToPXL(other), Error);
}

TEST(OpenRawPicture, ListsOnePictureAndKeepsTheCounts)
{
    Catalogue cat;
    cat.DatCount = 9;
    cat.ImageCount = 4;
    cat.PalCount = 2;
    ScanView view;
    view.PaletteLines = {"left over"};
    // The contents do not matter; the file's size fills the size column.
    MemoryStream file{Bytes(kRawPictureBytes)};
    OpenRawPicture(file, cat, view);

    using Row = std::array<std::string, 5>;
    EXPECT_EQ(view.Rows, (std::vector<Row>{{"1", "RAW Image", "0x0000", "0x25800", "W:320|H:240"}}));
    EXPECT_EQ(view.ImageLines, (std::vector<std::string>{"RAW|320x240"}));
    EXPECT_TRUE(view.PaletteLines.empty());
    EXPECT_TRUE(view.EnableImageB);
    EXPECT_EQ(cat.Kind, LoadedKind::RawPicture);
    EXPECT_EQ(cat.DatSize[1], kRawPictureBytes);
    EXPECT_EQ(cat.DatPointer[1], 0u);
    EXPECT_EQ(cat.ImageCompressed[1], 0);
    EXPECT_EQ(cat.ImageKind[1], kImageRaw);
    EXPECT_EQ(cat.ImageEntry[1], 1);
    // The counts from the earlier file are left as they were.
    EXPECT_EQ(cat.DatCount, 9);
    EXPECT_EQ(cat.ImageCount, 4);
    EXPECT_EQ(cat.PalCount, 2);

    MemoryStream shortFile{Bytes(10)};
    OpenRawPicture(shortFile, cat, view);
    // The size column shows the actual length, 10 bytes here, even though that is not a whole
    // picture.
    EXPECT_EQ(view.Rows[0][3], "0x000A");
}

class RawFiles : public testing::Test {
protected:
    // Releases the catalogue's open file at the end of each test.
    void TearDown() override { m_cat.DatFile.reset(); }

    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = (m_dir / name).string();
        FileStream f(path, FileStream::Mode::Create);
        f.WriteBuffer(bytes);
        return path;
    }
    size_t FilesInFolder() const
    {
        return static_cast<size_t>(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()));
    }

    test::TempFolder m_folder{"vu2-raw"};
    // m_folder is declared first, so it is constructed before m_dir is taken from it.
    fs::path m_dir = m_folder.Path();
    Catalogue m_cat;
    ScanView m_view;
};

TEST_F(RawFiles, BarePictureIsReplacedWholeAfterTheBackup)
{
    const Bytes before = RawPicture(1);
    const std::string path = Write("TITLE.PXL", before);
    OpenDatFile(m_cat, path);
    OpenRawPicture(*m_cat.DatFile, m_cat, m_view);

    std::vector<std::string> shown;
    // The callback receives each backup path that is written.
    const BackupOptions backup{true, false, [&](const std::string& p) { shown.push_back(p); }};
    const Bytes after = Without15(RawPicture(2));
    // RawImageUpdates replaces entry 1 with the new picture, and WriteEntries writes it out using
    // the backup options.
    WriteEntries(m_cat, RawImageUpdates(m_cat, 1, after), backup);

    EXPECT_EQ(ReadWholeFile(path), after);
    EXPECT_EQ(ReadWholeFile(path + ".bak"), before);
    EXPECT_EQ(shown, (std::vector<std::string>{path + ".bak"}));
    EXPECT_EQ(FilesInFolder(), 2u); // no temporary file left behind
    // The loaded file is the new one, so showing it again shows the new picture.
    EXPECT_EQ(m_cat.EntryBytes(1), after);
    EXPECT_FALSE(ReloadLoadedFile(m_cat, 1, 0, m_view).has_value());
    EXPECT_EQ(m_view.ImageLines, (std::vector<std::string>{"RAW|320x240"}));
}

TEST_F(RawFiles, ArchiveOfPictureSizeIsStillAnArchive)
{
    // An archive that happens to be 153600 bytes long: its raw picture entry
    // is rewritten, the table kept.
    ArchiveBuilder b;
    // The entry is stored compressed with 0x60 as its second parameter, which must survive the
    // rewrite.
    b.AddCompressed(5, Bytes(kRawPictureBytes, 0x42), {0, 0x60, 0, 0});
    Bytes archive = b.Build();
    ASSERT_LT(archive.size(), kRawPictureBytes);
    // Zero padding makes the archive exactly the raw picture size, the case under test.
    archive.resize(kRawPictureBytes, 0);
    const std::string path = Write("PICS.DAT", archive);
    OpenDatFile(m_cat, path);
    // Scanned as an archive, entry 1 is still recognised as a raw image.
    ScanDat(*m_cat.DatFile, 1, 0, m_cat, m_view);
    ASSERT_EQ(m_cat.ImageKind[1], kImageRaw);

    const Bytes after = Without15(RawPicture(5));
    const BackupOptions none{false, false, {}};
    // Applies the update through the archive rewrite path; the checks below read the results back
    // from m_cat.
    test::WriteAndRead(m_cat, none, m_view)(RawImageUpdates(m_cat, 1, after));

    EXPECT_EQ(m_cat.Kind, LoadedKind::Archive);
    ASSERT_EQ(m_cat.ImageCount, 1);
    // The entry stays compressed: decoding it gives the new picture.
    EXPECT_EQ(LZSSDecode(m_cat.EntryBytes(1)), after);
    EXPECT_EQ(m_cat.DatP2[1], 0x60);
    // Replacing the whole file as a bare picture is refused while the loaded file is an archive.
    EXPECT_THROW(ReplaceRawPicture(m_cat, after, none), Error);
}

} // namespace
} // namespace vu2
