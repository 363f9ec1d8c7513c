#pragma once
// Work on the loaded file as a whole that depends on which kind of file it is:
// reading it again after a rewrite, and writing a raw picture into it.
#include "archive/ArchiveScanner.h"
#include "archive/EntryReplace.h"
#include "catalogue/Catalogue.h"
#include "images/TextureBank.h"
#include "images/TimAssembly.h"

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace vu2 {

// Reads the open cat.DatFile with the reader of `kind`: the archive scanner
// with the selectors given, the bank loader, or the raw-picture opener. For a
// bank, the selection the window makes after loading.
std::optional<BankSelection> ReadLoadedFile(
    Catalogue& cat, LoadedKind kind, int gameIndex, int modeIndex, ScanView& view);

// After a rewrite the open handle still shows the old file: closes it, opens
// DatFileName again and reads it with the reader of cat.Kind (the archive
// scanner with the selectors in force now, the bank loader, or the raw-picture
// opener). For a bank the window's selection rules come back as well.
std::optional<BankSelection> ReloadLoadedFile(Catalogue& cat, int gameIndex, int modeIndex, ScanView& view);
// ReloadLoadedFile after a command changed the file: a failure says that the
// change was written.
std::optional<BankSelection> ReloadWrittenFile(Catalogue& cat, int gameIndex, int modeIndex, ScanView& view);

// The one rewrite of a command's entries, with what the command's own
// decoder must see in the new file (`check`) before it is renamed in: the
// whole file of a bare picture, else ReplaceEntries. The catalogue then still
// shows the old file; read it again (ReloadWrittenFile). Document's
// transactions are its callers; the core functions that plan a change take it
// as an EntryRewrite.
void WriteEntries(
    Catalogue& cat, std::vector<EntryUpdate> updates, const BackupOptions& backup, const CommitCheck& check = {});
using EntryRewrite = std::function<void(std::vector<EntryUpdate> updates, const CommitCheck& check)>;

// Replaces the whole of a loaded bare .PXL file with `raw`: backup rule first,
// then the new file is written beside the old one and renamed over it. The
// catalogue then holds the new file (DatFile re-opened, DatSize[1] its
// length); the grid's cells are the caller's to refresh. Refused unless a bare
// picture is what is loaded.
// The new file is read back before it replaces the old one; `check` adds what
// the caller knows must hold. Returns the backup written, empty when none was.
std::string ReplaceRawPicture(
    Catalogue& cat, std::span<const uint8_t> raw, const BackupOptions& backup, const CommitCheck& check = {});

// The file at `path` read as the loaded file `cat` was (same reader, same
// selectors) into a catalogue of its own: how a new file is checked before it
// replaces the loaded one.
Catalogue ReadAsLoaded(const Catalogue& cat, const std::string& path);

// "Replace image from BMP" after the conversion: what makes the
// 153600-byte picture `raw` image `n` (a raw picture): entry 1 of a bare .PXL
// (its whole file), otherwise the image's archive entry, LZSS-encoded when the
// entry is compressed, with the entry's own table words. The kind of file
// loaded decides, never its size.
std::vector<EntryUpdate> RawImageUpdates(const Catalogue& cat, int n, std::span<const uint8_t> raw);

} // namespace vu2
