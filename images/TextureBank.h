#pragma once
// ITEM.DAT and FILE.DAT: tableless runs of fixed-size records, each an 8-bit
// texture in block order (64 units wide), its 256-colour palette and zero
// padding to the next 2048-byte boundary.
#include "base/Stream.h"
#include "catalogue/Catalogue.h"
#include "catalogue/ScanView.h"

#include <cstddef>
#include <cstdint>

namespace vu2 {

enum class BankKind { Item, File };

struct BankLayout {
    size_t RecordBytes; // 10240 / 14336
    size_t ImageBytes; // 8192 / 12288
    uint16_t ImageHeight; // rows of 64 units: 64 / 96
    const char* Name; // "ITEM.DAT" / "FILE.DAT"
    const char* SizeCell; // the grid's size text of an image row
};

BankLayout LayoutOf(BankKind kind);

inline constexpr size_t kBankPaletteBytes = 512;
// Entry and image numbers are 16-bit in the catalogue.
inline constexpr size_t kMaxBankRecords = 32767;

// What the window does besides showing `view` after a bank is loaded.
struct BankSelection {
    // The bank's textures are 8-bit: "8bpp" is chosen and ComboBox1 disabled
    // until a texture is shown. Set when the bank lists at least one palette.
    bool DepthTo8bpp = false;
    // FilePalSel's item to select: 1 for ITEM.DAT, 0 for FILE.DAT; -1 when the
    // bank lists no palette there.
    int PaletteItem = -1;
};

// OpenItemDat / OpenFileDat: lists every whole record of `file` (the loaded
// file) as an image entry and a palette entry, growing the catalogue's tables
// beyond 99 when needed; bytes after the last whole record are ignored. A bank
// of more than kMaxBankRecords records is refused with a clear error.
BankSelection OpenBank(Stream& file, BankKind kind, Catalogue& cat, ScanView& view);

} // namespace vu2
