#pragma once
// "Replace" on the Sound page: one sound effect's bytes in the loaded archive.
#include "archive/ArchiveScanner.h"
#include "archive/EntryReplace.h"
#include "catalogue/Catalogue.h"
#include "document/LoadedFile.h"

#include <span>

namespace vu2 {

// Puts `data` in place of effect `k` (1-based) of the loaded archive's bank:
// the bank's table and later effects move (ReplaceEffect), the bank's entry
// goes to `write`, whose new file must read back with the new effect and
// every other effect as it was before it is renamed in (every other entry is
// compared by the rewrite). False when `data` is what the effect holds
// already: then `write` is not called.
bool ReplaceSoundEffect(const Catalogue& cat, int k, std::span<const uint8_t> data, const EntryRewrite& write);

} // namespace vu2
