#pragma once
// Undo, redo and restore on the loaded file: the file at another position of
// its history, built from the file as it is and the steps between, written as
// one rewrite (backup rule, read back, rename). The new file must hash to the
// state the history names for that position and read with its kind's
// reader, so what comes back is byte for byte what was there.
#include "archive/EntryReplace.h"
#include "catalogue/Catalogue.h"
#include "document/HistoryJournal.h"

#include <cstdint>
#include <string>

namespace vu2 {

// The loaded file's history, settled against the file as it is. Refuses
// (writing nothing) when the file is not where its history says, i.e. was
// changed by something else since.
HistoryJournal OpenHistory(const Catalogue& cat, const std::string& name, const HistorySettings& settings);

// Positions for a move: `steps` back, `steps` forward, or to just after the
// step numbered `number` (the number before the oldest step: before it).
size_t UndoPosition(const HistoryJournal& journal, int steps);
size_t RedoPosition(const HistoryJournal& journal, int steps);
size_t RestorePosition(const HistoryJournal& journal, uint64_t number);

// When a move counts as done: once the file has its name, or once the caller
// has put it where it counts (a file inside a disc image: back into the
// image) and calls journal.Landed itself.
enum class StepLanding { AtRename, Later };

// Rewrites the loaded file to the state at `position`; the caller then reads
// it again. Returns what happened, for the user ("Undone: Replace data,
// entry 9"), and the backup written in `backupWritten`.
std::string MoveHistory(Catalogue& cat, HistoryJournal& journal, size_t position, const BackupOptions& backup,
    std::string* backupWritten = nullptr, StepLanding landing = StepLanding::AtRename);

} // namespace vu2
