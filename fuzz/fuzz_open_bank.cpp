// ITEM.DAT and FILE.DAT banks have no table: any bytes are a bank of as many
// records as fit. Both loaders run on every input; each must list exactly the
// whole records, an image and a palette per record at its fixed place, and
// leave the catalogue able to hand every entry's bytes out of the file.

#include "FuzzSupport.h"

#include "base/Errors.h"
#include "images/TextureBank.h"

using vu2::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const vu2::BankKind kind : {vu2::BankKind::Item, vu2::BankKind::File}) {
        const vu2::BankLayout layout = vu2::LayoutOf(kind);
        vu2::MemoryStream file(vu2::Bytes(data, data + size));
        vu2::Catalogue cat;
        vu2::ScanView view;
        // Whatever an earlier file left must not survive.
        cat.SeEntry = 5;
        cat.SeCount = 9;
        const vu2::BankSelection chosen = vu2::OpenBank(file, kind, cat, view);

        const size_t records = size / layout.RecordBytes;
        Check(cat.DatCount == static_cast<int>(2 * records), "two entries per whole record");
        Check(cat.ImageCount == records && cat.PalCount == records, "an image and a palette per record");
        Check(
            view.Rows.size() == 2 * records && view.ImageLines.size() == records && view.PaletteLines.size() == records,
            "one row per entry, one line per image and palette");
        Check(cat.SeEntry == 0 && cat.SeCount == 0, "no effect bank");
        Check(chosen.DepthTo8bpp == (records > 0), "8 bits chosen when there is a texture");
        const int wanted = kind == vu2::BankKind::Item ? 1 : 0;
        Check(chosen.PaletteItem == (wanted < static_cast<int>(records) ? wanted : -1), "palette selection");
        for (int i = 1; i <= cat.DatCount; ++i) {
            const auto n = static_cast<size_t>(i);
            Check(int64_t{cat.DatPointer[n]} + cat.DatSize[n] <= file.Size(), "every entry lies in the file");
            const size_t record = static_cast<size_t>(i - 1) / 2;
            const size_t expected = record * layout.RecordBytes + (i % 2 == 0 ? layout.ImageBytes : 0);
            Check(cat.DatPointer[n] == expected, "entries sit at their fixed places");
            Check(vu2::ReadRange(file, cat.DatPointer[n], cat.DatSize[n]).size() == cat.DatSize[n], "entry readable");
        }
        for (size_t img = 1; img <= cat.ImageCount; ++img)
            Check(cat.ImageEntry[img] == 2 * img - 1 && cat.PalEntry[img] == 2 * img,
                "image and palette entries pair up");
    }
    return 0;
}
