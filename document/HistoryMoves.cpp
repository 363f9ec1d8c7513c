/*
 * Moves the loaded file to another position of its history. The journal is first settled against
 * the file's hash, and a position is chosen by undo, redo or step number. MoveHistory then
 * composes the target file in a PieceFile from the file as it is and the steps' payloads. It
 * writes that file once as a replacement, hashes it as it is written, and compares the hash with
 * the state the journal gives for that position.
 */
#include "document/HistoryMoves.h"

#include "archive/ArchiveSession.h"
#include "archive/Backup.h"
#include "archive/EntryReplace.h"
#include "base/Errors.h"
#include "base/ReplacementFile.h"
#include "document/LoadedFile.h"
#include "document/TrailingHash.h"

namespace vu2 {

namespace {

FileStream& Loaded(const Catalogue& cat)
{
    if (!cat.DatFile)
        throw Error("No file is loaded");
    return *cat.DatFile;
}

// The message is built after Settle, from the cursor it leaves, and shows the file's hash beside
// the state the history gives for that cursor.
void CheckCurrent(HistoryJournal& journal, const Catalogue& cat)
{
    const Sha256 now = journal.HashNow(Loaded(cat).Path());
    if (!journal.Settle(now))
        throw Error("\"" + journal.Name() + "\" was changed by something else since "
            + (journal.Cursor() > 0 ? "step " + std::to_string(journal.Steps()[journal.Cursor() - 1].Number)
                                    : std::string("its history began"))
            + " (its SHA-256 is " + HexOf(now) + ", not " + HexOf(journal.StateAt(journal.Cursor()))
            + "), so its history no longer fits it. Nothing was written.");
}

} // namespace

HistoryJournal OpenHistory(const Catalogue& cat, const std::string& name, const HistorySettings& settings)
{
    HistoryJournal journal(name, settings);
    // A history with no steps has no state to compare, so it is returned without hashing the file.
    if (!journal.Steps().empty())
        CheckCurrent(journal, cat);
    return journal;
}

size_t UndoPosition(const HistoryJournal& journal, int steps)
{
    if (journal.Cursor() == 0)
        throw Error("Nothing to undo: \"" + journal.Name() + "\" is at the start of its history");
    // Only 1 to Cursor() steps can be undone: with the cursor at 3, steps 2 gives position 1 and
    // steps 4 is refused.
    if (steps < 1 || static_cast<size_t>(steps) > journal.Cursor())
        throw Error(std::to_string(steps) + " steps cannot be undone: \"" + journal.Name() + "\" has "
            + std::to_string(journal.Cursor()) + " to undo");
    return journal.Cursor() - static_cast<size_t>(steps);
}

size_t RedoPosition(const HistoryJournal& journal, int steps)
{
    // The steps past the cursor are the ones still redoable: with 5 steps and the cursor at 2
    // there are 3, so steps 3 gives position 5.
    const size_t ahead = journal.Steps().size() - journal.Cursor();
    if (ahead == 0)
        throw Error("Nothing to redo for \"" + journal.Name() + "\"");
    if (steps < 1 || static_cast<size_t>(steps) > ahead)
        throw Error(std::to_string(steps) + " steps cannot be redone: \"" + journal.Name() + "\" has "
            + std::to_string(ahead) + " to redo");
    return journal.Cursor() + static_cast<size_t>(steps);
}

size_t RestorePosition(const HistoryJournal& journal, uint64_t number)
{
    const auto& steps = journal.Steps();
    if (steps.empty())
        throw Error("\"" + journal.Name() + "\" has no history");
    const uint64_t first = steps.front().Number;
    // Positions count steps done, numbers are the steps' own: with steps 5 to 9, number 7 gives
    // position 3, and number 4, the one before the oldest, gives position 0.
    if (number + 1 < first || number > steps.back().Number)
        throw Error("Step " + std::to_string(number) + " is not in the history of \"" + journal.Name()
            + "\"; it holds steps " + std::to_string(first) + " to " + std::to_string(steps.back().Number)
            + (first > 0 ? " (" + std::to_string(first - 1) + ": before them)" : std::string()));
    return static_cast<size_t>(number + 1 - first);
}

std::string MoveHistory(Catalogue& cat, HistoryJournal& journal, size_t position, const BackupOptions& options,
    std::string* backupWritten, StepLanding landing)
{
    FileStream& file = Loaded(cat);
    CheckWritable(cat);
    // Taken before the file's state is checked, so the position chosen stays the file's until it moves.
    journal.BeginChange();
    CheckCurrent(journal, cat);
    const size_t from = journal.Cursor();
    if (position > journal.Steps().size())
        throw Error("The history of \"" + journal.Name() + "\" has no such step");
    if (position == from)
        return "\"" + journal.Name() + "\" is already there";

    PieceFile target(static_cast<uint64_t>(file.Size()));
    // Only one of the two loops runs. Each call maps pieces through the previous PieceFile, so the
    // result still points only into the file as it is and into the payloads, and nothing in
    // between is written.
    for (size_t k = from; k > position; --k)
        target = target.Backward(journal.Payload(k - 1));
    for (size_t k = from; k < position; ++k)
        target = target.Forward(journal.Payload(k));
    const Sha256 expected = journal.StateAt(position);

    ReplacementFile replacement(file.Path());
    BackupStep backup(replacement.FinalPath(), options);
    TrailingHash out(replacement.Out());
    target.Write(file, out);
    // Commit is handed a read-back of the temporary file, a step run before the new file takes the
    // name (hash check, pending mark, backup), and one run after it.
    replacement.Commit([&](const std::string& temporary) { ReadAsLoaded(cat, temporary); },
        [&] {
            // The hash, read from the new file as written, also stands for
            // reading it back; it is taken while the disk takes the file.
            if (out.Finish() != expected)
                throw Error("The file rebuilt from the history of \"" + journal.Name()
                    + "\" is not the file as it was at that step; the history is damaged. Nothing was written.");
            // The pending mark is written only once the hash matches, so a rebuild that fails the
            // check leaves the index untouched.
            journal.BeginMove(position);
            backup.Make(file);
        },
        [&] {
            backup.Landed();
            if (landing == StepLanding::AtRename)
                journal.Landed(replacement.FinalPath());
        });
    backup.Keep();
    if (backupWritten)
        *backupWritten = backup.Written();

    const auto& steps = journal.Steps();
    // A single step back names the step undone, steps[position]; a single step forward names
    // steps[from]; any other move names the step it lands after, or the oldest one when it lands
    // before all of them.
    if (position + 1 == from)
        return "Undone: " + steps[position].Command;
    if (position == from + 1)
        return "Redone: " + steps[from].Command;
    return position == 0
        ? "Restored to before step " + std::to_string(steps.front().Number) + ": " + steps.front().Command
        : "Restored to step " + std::to_string(steps[position - 1].Number) + ": " + steps[position - 1].Command;
}

} // namespace vu2
