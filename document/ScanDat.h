#pragma once
// "Scan .DAT" as a whole: the archive's table, and on the PC release the
// table of its sound-effect bank, on the PlayStation release its sound
// samples.
#include "archive/ArchiveScanner.h"

namespace vu2 {

// Scans `file` (the loaded file) into `cat` and `view`, every list included.
// `gameIndex` and `modeIndex` are the item indexes of the game and platform
// selectors; only game 1 is scanned. A read past the end of the file throws
// "Stream read error" and leaves in `view` the rows and lines added before it.
void ScanDat(Stream& file, int gameIndex, int modeIndex, Catalogue& cat, ScanView& view);

} // namespace vu2
