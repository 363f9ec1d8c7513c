#pragma once
// Reads an archive's table of 32-byte records, classifies every entry for the
// selected release and derives the image, palette, music and effect lists.
#include "catalogue/Catalogue.h"
#include "catalogue/ScanView.h"

namespace vu2 {

// The release whose type codes the table is read with.
enum class Platform { PC = 0, PS1 = 1 };

// Scans the table of `file` (the loaded file) into `cat` and `view`: every
// list but the effects, whose bank the table only points at (cat.SeEntry).
// `gameIndex` and `modeIndex` are the item indexes of the game and platform
// selectors; only game 1 is scanned. A read past the end of the file throws
// "Stream read error" and leaves in `view` the rows and lines added before it.
void ScanArchiveTable(Stream& file, int gameIndex, int modeIndex, Catalogue& cat, ScanView& view);

} // namespace vu2
