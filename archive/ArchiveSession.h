#pragma once
// Opening the loaded file and reading it again after a rewrite, shared by the
// window and the command line so both see the file the same way.
#include "archive/ArchiveScanner.h"
#include "archive/Catalogue.h"

#include <string>

namespace vu2 {

// Opens `path` for reading and writing, exclusively, as the loaded file and
// records its name. "Cannot open file ..." when the system refuses.
void OpenDatFile(Catalogue& cat, const std::string& path);

// After a rewrite the open handle still shows the old file: closes it, opens
// DatFileName again and scans it with the selectors in force now.
void ReloadArchive(Catalogue& cat, int gameIndex, int modeIndex, ScanView& view);

} // namespace vu2
