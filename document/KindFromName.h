#pragma once
// The reader a file gets when nothing else says: the window's command line and
// vu2vu-cli both decide by the name alone, never by the bytes.
#include "catalogue/Catalogue.h"

#include <string>

namespace vu2 {

// ITEM.DAT and FILE.DAT (any case) are texture banks, *.PXL a raw picture,
// anything else an archive. Only the last path component counts.
LoadedKind KindFromName(const std::string& path);

// *.TEX (any case): an archive that is opened with the "Open .TEX" command.
bool IsTextureArchiveName(const std::string& path);

} // namespace vu2
