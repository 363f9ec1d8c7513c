#pragma once
// "Replace" on the Sound page: one sound effect's bytes in the loaded archive.
#include "archive/ArchiveScanner.h"
#include "archive/EntryReplace.h"
#include "catalogue/Catalogue.h"

#include <span>

namespace vu2 {

// Puts `data` in place of effect `k` (1-based) of the loaded archive's bank:
// the bank's table and later effects move (ReplaceEffect), the bank's entry is
// rewritten through the archive rewrite with the backup rule, and the file is
// read again (the effect list included). Afterwards every other effect's
// bytes and every other entry are checked against what they were; a
// difference throws. False when `data` is what the effect holds already:
// then nothing is written, backup included, and `view` stays empty.
bool ReplaceSoundEffect(Catalogue& cat, int k, std::span<const uint8_t> data, const BackupOptions& backup,
    int gameIndex, int modeIndex, ScanView& view);

} // namespace vu2
