/*
 * Lists each fixed-size record of a bank file in the catalogue and the grid without reading any of
 * its bytes. LayoutOf supplies the sizes for each kind. OpenBank clears the catalogue's counts and
 * the view, then gives each record a tiled, uncompressed image entry followed by its palette
 * entry. Images therefore take odd entry numbers and palettes even ones, which the slot check in
 * TimAssembly relies on.
 */
#include "images/TextureBank.h"

#include "base/Errors.h"

#include <string>

namespace vu2 {

namespace {

// Each row is 64 units of 2 bytes, or 128 bytes, so 64 rows give 8192 bytes and 96 rows give
// 12288.
constexpr uint16_t kBankWidthUnits = 64;
constexpr uint16_t kPaletteColours = 256;

} // namespace

// A record is the image, 512 palette bytes and padding to a 2048-byte boundary: 8192 + 512 rounds
// up to 10240, and 12288 + 512 rounds up to 14336.
BankLayout LayoutOf(BankKind kind)
{
    if (kind == BankKind::Item)
        return {10240, 8192, 64, "ITEM.DAT", "0x2000"};
    return {14336, 12288, 96, "FILE.DAT", "0x3000"};
}

BankSelection OpenBank(Stream& file, BankKind kind, Catalogue& cat, ScanView& view)
{
    const BankLayout layout = LayoutOf(kind);
    const int64_t size = file.Size();
    // Integer division drops a trailing partial record, so a 25000-byte ITEM.DAT lists 2 records.
    const auto records = static_cast<size_t>(size / static_cast<int64_t>(layout.RecordBytes));
    if (records > kMaxBankRecords)
        throw Error(std::string(layout.Name) + " holds " + std::to_string(records) + " records; at most "
            + std::to_string(kMaxBankRecords) + " can be listed");

    view = ScanView{};
    view.EnableImageB = true;
    cat.Kind = kind == BankKind::Item ? LoadedKind::ItemBank : LoadedKind::FileBank;
    cat.DatCount = 0;
    cat.ImageCount = 0;
    cat.PalCount = 0;
    cat.SeEntry = 0;
    cat.SeCount = 0;
    // Each record takes two entries.
    cat.EnsureEntryCapacity(2 * records);

    const std::string imageDims = "64x" + std::to_string(layout.ImageHeight);
    for (size_t rec = 0; rec < records; ++rec) {
        const auto base = static_cast<uint32_t>(rec * layout.RecordBytes);

        // Record rec gets entry 2*rec+1 for its image, entry 2*rec+2 for its palette, and image
        // and palette number rec+1; record 0 gives entries 1 and 2.
        const auto r = static_cast<size_t>(++cat.DatCount);
        const auto n = static_cast<size_t>(++cat.ImageCount);
        cat.DatPointer[r] = base;
        cat.DatSize[r] = static_cast<uint32_t>(layout.ImageBytes);
        cat.DatType[r] = 1;
        cat.DatP1[r] = 0;
        cat.DatP2[r] = 0;
        cat.DatP3[r] = kBankWidthUnits;
        cat.DatP4[r] = layout.ImageHeight;
        cat.DatCompressed[r] = 0;
        cat.ImageCompressed[n] = 0;
        cat.ImageX[n] = 0;
        cat.ImageY[n] = 0;
        cat.ImageW[n] = kBankWidthUnits;
        cat.ImageH[n] = layout.ImageHeight;
        cat.ImageEntry[n] = static_cast<uint16_t>(r);
        cat.ImageKind[n] = kImageTim;
        cat.ImageTiled[n] = 1;
        view.Rows.push_back({std::to_string(r), "TIM Image", HexCell(base), layout.SizeCell, imageDims});
        view.ImageLines.push_back("TIM#" + std::to_string(n));

        const auto q = static_cast<size_t>(++cat.DatCount);
        const auto p = static_cast<size_t>(++cat.PalCount);
        // The palette starts right after the image inside the same record.
        const auto palette = static_cast<uint32_t>(base + layout.ImageBytes);
        cat.DatPointer[q] = palette;
        cat.DatSize[q] = static_cast<uint32_t>(kBankPaletteBytes);
        cat.DatType[q] = 2;
        cat.DatP1[q] = 0;
        cat.DatP2[q] = 0;
        cat.DatP3[q] = kPaletteColours;
        cat.DatP4[q] = 1;
        cat.DatCompressed[q] = 0;
        cat.PalEntry[p] = static_cast<uint16_t>(q);
        cat.PalX[p] = 0;
        cat.PalY[p] = 0;
        cat.PalW[p] = kPaletteColours;
        cat.PalH[p] = 1;
        // The 256 colours serve as 16 rows of 16 at 4 bits or as one row at 8 bits.
        cat.PalCluts4[p] = static_cast<uint8_t>(kPaletteColours >> 4);
        cat.PalCluts8[p] = 1;
        view.Rows.push_back({std::to_string(q), "Palette", HexCell(palette), "0x200", "256x1"});
        view.PaletteLines.push_back(std::to_string(p) + "|256x1");
    }

    BankSelection selection;
    selection.DepthTo8bpp = cat.PalCount > 0;
    const int wanted = kind == BankKind::Item ? 1 : 0;
    // ITEM.DAT wants item 1, so a one-record ITEM.DAT gives -1.
    selection.PaletteItem = wanted < cat.PalCount ? wanted : -1;
    return selection;
}

} // namespace vu2
