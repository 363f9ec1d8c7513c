#pragma once
// Opening the loaded file and reading it again after a rewrite, shared by the
// window and the command line so both see the file the same way.
#include "archive/ArchiveScanner.h"
#include "base/FileIdentity.h"
#include "catalogue/Catalogue.h"

#include <string>

namespace vu2 {

// Opens `path` for reading and writing, exclusively, as the loaded file and
// records its name. Where writing is refused for lack of permission or on a
// read-only file system, or the file is marked read-only, it is opened for
// reading alone and cat.ReadOnly is set, so it can still be browsed.
// "Cannot open file ..." when even that is refused.
void OpenDatFile(Catalogue& cat, const std::string& path);

// Whether `path` is marked read-only or sits in a folder that may not be
// written (a file is rewritten by a new file in its folder).
bool MayNotBeWritten(const std::string& path);

// Stops a command that would change the loaded file when it is open read-only.
void CheckWritable(const Catalogue& cat);

// The loaded file, which commands that write files the user names must not
// write over; empty when nothing is loaded.
FilesInUse LoadedFileInUse(const Catalogue& cat);

// The whole content of `path` as the new data for part of the loaded file.
// Refused when `path` is the loaded file itself (under any name): putting a
// whole archive into one of its own entries is never what was meant.
Bytes ReadReplacementSource(const Catalogue& cat, const std::string& path);

} // namespace vu2
