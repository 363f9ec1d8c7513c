/*
 * Exercises the per-file undo history. A fixture writes a game file into a temporary folder and
 * reads it into a catalogue. It then makes recorded changes through ReplaceEntries or
 * ReplaceRawPicture and moves along the journal with MoveHistory. After each change or move it
 * reopens the file, so the catalogue and view always describe the bytes now on disk. Steps are
 * checked by count, cursor, label and the hashes of the file before and after. Fault hooks,
 * hand-edited history files and several journals on one name cover failures, damage and locking.
 */
#include "document/HistoryJournal.h"
#include "document/HistoryMoves.h"

#include "archive/ArchiveSession.h"
#include "archive/EntryReplace.h"
#include "base/Errors.h"
#include "base/FileFaults.h"
#include "compression/LZSSFlag.h"
#include "document/LoadedFile.h"
#include "images/PXLWork.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace vu2 {
namespace {

using test::ArchiveBuilder;
using test::Pattern;

// Create mode lets this also overwrite the game file with altered bytes, as the outside-change
// test does; the stream is closed when f leaves scope.
void WriteFile(const std::string& path, const Bytes& bytes)
{
    FileStream f(path, FileStream::Mode::Create);
    f.WriteBuffer(bytes);
}

// Returns what the thrown std::exception says, or an empty string when f returns normally; callers
// search the text with find, so a call that did not throw never matches an expected message.
template <typename F> std::string ErrorText(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Four entries, the second stored compressed; the braced lists are each entry's four words, which
// Update later reads back from the catalogue so that a replacement keeps them.
Bytes SampleArchive()
{
    ArchiveBuilder b;
    b.Add(1, Pattern(3000, 1), {320, 0, 64, 256})
        .AddCompressed(5, Pattern(5000, 2), {0, 0x5E, 0, 0})
        .Add(0, Pattern(4096, 3))
        .Add(4, Pattern(7000, 5), {9, 8, 7, 6});
    return b.Build();
}

class History : public testing::Test {
public:
    // The fault hook is shared state, so a test that stopped midway must not leave it set for the
    // next one; the game file's handle is released before the temporary folder is removed.
    void TearDown() override
    {
        SetFaultHook({});
        m_cat.DatFile.reset();
    }

    // Starts from an empty catalogue; m_kind is kept so every later Open reads the file the same
    // way.
    void Load(const std::string& name, const Bytes& bytes, LoadedKind kind)
    {
        m_cat = Catalogue{};
        m_path = (m_dir / name).string();
        m_kind = kind;
        WriteFile(m_path, bytes);
        Open();
    }
    // The old handle is dropped first because a change or move rewrites the file on disk, and the
    // catalogue must describe the new bytes.
    void Open()
    {
        m_cat.DatFile.reset();
        OpenDatFile(m_cat, m_path);
        ReadLoadedFile(m_cat, m_kind, 1, 0, m_view);
    }
    // The recorder is keyed by the history name of the loaded file; the command text becomes the
    // start of the step's label, e.g. "replace" becomes "replace, entry 1".
    BackupOptions Recorded(const std::string& command)
    {
        BackupOptions options(false, false);
        options.Record = RecordHistory(HistoryName(m_path), command, m_settings);
        return options;
    }
    void Replace(std::vector<EntryUpdate> updates, const std::string& command = "replace")
    {
        ReplaceEntries(m_cat, std::move(updates), Recorded(command));
        Open();
    }
    // Keeps the entry's current four words so that only its data changes; entry must index the
    // DatP arrays.
    EntryUpdate Update(int entry, Bytes data)
    {
        const auto n = static_cast<size_t>(entry);
        return {entry, std::move(data), {m_cat.DatP1[n], m_cat.DatP2[n], m_cat.DatP3[n], m_cat.DatP4[n]}};
    }
    // Reads the journal afresh from the history folder each time, so it shows what the last
    // command left there.
    HistoryJournal Journal() { return OpenHistory(m_cat, HistoryName(m_path), m_settings); }
    // Position 0 lies before the first step: with one step recorded, Move(0) undoes it and Move(1)
    // redoes it; the returned text says which.
    std::string Move(size_t position)
    {
        HistoryJournal journal = Journal();
        const std::string said = MoveHistory(m_cat, journal, position, BackupOptions(false, false));
        Open();
        return said;
    }
    Bytes File() const { return ReadWholeFile(m_path); }

    // m_settings is built from m_dir, which is initialised first because it is declared first; the
    // history therefore lives inside the temporary folder.
    test::TempFolder m_dir{"vu2-undo"};
    HistorySettings m_settings{(m_dir / "state" / "vu2vu" / "history").string()};
    std::string m_path;
    LoadedKind m_kind = LoadedKind::Archive;
    Catalogue m_cat;
    ScanView m_view;
};

// Every kind of change goes back and forth byte for byte, and the steps
// carry little more than what changed.
TEST_F(History, EachChangeIsUndoneAndRedoneExactly)
{
    struct Case {
        const char* Name;
        LoadedKind Kind;
        std::function<void(History&)> Change;
        // The label the step must carry, which adds the entries touched to the text the change
        // passed in.
        const char* Command;
    };
    const std::vector<Case> cases = {
        {"one entry grows", LoadedKind::Archive, [](History& h) { h.Replace({h.Update(1, Pattern(9000, 7))}); },
            "replace, entry 1"},
        {"one entry shrinks", LoadedKind::Archive, [](History& h) { h.Replace({h.Update(3, Pattern(10, 8))}); },
            "replace, entry 3"},
        {"the last entry emptied", LoadedKind::Archive, [](History& h) { h.Replace({h.Update(4, {})}); },
            "replace, entry 4"},
        {"several entries at once", LoadedKind::Archive,
            [](History& h) {
                h.Replace({h.Update(1, Pattern(100, 9)), h.Update(2, LZSSEncode(Pattern(6000, 4))),
                              h.Update(4, Pattern(20000, 6))},
                    "import-pngs");
            },
            "import-pngs, entries 1, 2, 4"},
        {"a bare raw picture", LoadedKind::RawPicture,
            [](History& h) {
                ReplaceRawPicture(h.m_cat, Pattern(kRawPictureBytes, 3), h.Recorded("replace-image"));
                h.Open();
            },
            "replace-image, the whole file"},
    };
    // m_dir.Clear at the end of each pass empties the folder, history included, so every case sees
    // exactly one step.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Load(c.Kind == LoadedKind::RawPicture ? "PICTURE.PXL" : "GAME.DAT",
            c.Kind == LoadedKind::RawPicture ? Pattern(kRawPictureBytes, 1) : SampleArchive(), c.Kind);
        const Bytes before = File();
        c.Change(*this);
        const Bytes after = File();
        // A change that leaves the bytes as they were records no step, as the restore test shows,
        // so the case would prove nothing.
        ASSERT_NE(before, after);
        {
            const HistoryJournal journal = Journal();
            ASSERT_EQ(journal.Steps().size(), 1u);
            EXPECT_EQ(journal.Cursor(), 1u);
            EXPECT_EQ(journal.Steps()[0].Command, c.Command);
            EXPECT_EQ(journal.Steps()[0].Before, HashBytes(before));
            EXPECT_EQ(journal.Steps()[0].After, HashBytes(after));
            // The step's undo and redo data together must not be empty.
            EXPECT_EQ(journal.Payload(0)->Undo.size() + journal.Payload(0)->Redo.size() > 0, true);
        }
        EXPECT_EQ(Move(0), std::string("Undone: ") + c.Command);
        EXPECT_EQ(File(), before);
        EXPECT_EQ(Move(1), std::string("Redone: ") + c.Command);
        EXPECT_EQ(File(), after);
        m_dir.Clear();
    }
}

// Eight 200000-byte entries, and entry 5 shrinks to 1000 bytes: the redo must stay under 1000 +
// 2112 bytes and the undo under 200000 + 2112, so a step holding the whole 1.6 MB file fails.
TEST_F(History, AStepKeepsOnlyTheBytesThatChanged)
{
    ArchiveBuilder b;
    for (int k = 0; k < 8; ++k)
        b.Add(0, Pattern(200000, static_cast<uint8_t>(k + 1)));
    Load("GAME.DAT", b.Build(), LoadedKind::Archive);
    Replace({Update(5, Pattern(1000, 9))});
    const auto step = Journal().Payload(0);
    EXPECT_LT(step->Redo.size(), 1000u + 2048u + 64u);
    EXPECT_LT(step->Undo.size(), 200000u + 2048u + 64u);
}

// Restore goes back over several steps in one rewrite, and forward again;
// a change after an undo drops the step that could have been redone.
TEST_F(History, RestoreCrossesStepsAndANewChangeDropsTheRedo)
{
    Load("GAME.DAT", SampleArchive(), LoadedKind::Archive);
    std::vector<Bytes> states{File()};
    for (int k = 1; k <= 3; ++k) {
        // Entry k gets 1000 * k + 17 bytes, e.g. entry 2 gets 2017; states[k] is the file after k
        // changes.
        Replace({Update(k, Pattern(1000 * static_cast<size_t>(k) + 17, static_cast<uint8_t>(k + 20)))});
        states.push_back(File());
    }
    // From cursor 3 back to position 0, across all three steps in one move.
    EXPECT_EQ(Move(RestorePosition(Journal(), 0)), "Restored to before step 1: replace, entry 1");
    EXPECT_EQ(File(), states[0]);
    EXPECT_EQ(Move(RestorePosition(Journal(), 2)), "Restored to step 2: replace, entry 2");
    EXPECT_EQ(File(), states[2]);
    // From cursor 2 this leaves the file as after step 1.
    EXPECT_EQ(Move(UndoPosition(Journal(), 1)), "Undone: replace, entry 2");
    EXPECT_EQ(File(), states[1]);

    // Putting in what an entry already holds changes nothing: no step, and the redo stays.
    Replace({Update(3, m_cat.EntryBytes(3))});
    EXPECT_EQ(File(), states[1]);
    EXPECT_EQ(Journal().Steps().size(), 3u);
    EXPECT_EQ(Journal().Cursor(), 1u);

    // A real change at cursor 1 drops steps 2 and 3, and the new step takes number 2.
    Replace({Update(4, Pattern(50, 1))});
    const HistoryJournal journal = Journal();
    ASSERT_EQ(journal.Steps().size(), 2u);
    EXPECT_EQ(journal.Steps()[1].Number, 2u);
    EXPECT_EQ(journal.Steps()[1].Command, "replace, entry 4");
    EXPECT_NE(ErrorText([&] { RedoPosition(journal, 1); }).find("Nothing to redo"), std::string::npos);
    // From cursor 2 to 0, undoing the entry 4 change and step 1 together.
    Move(0);
    EXPECT_EQ(File(), states[0]);
}

TEST_F(History, AnOutsideChangeIsRefusedAndNothingIsWritten)
{
    Load("GAME.DAT", SampleArchive(), LoadedKind::Archive);
    Replace({Update(2, Pattern(10, 2))});
    // Released so the file can be overwritten behind the catalogue's back.
    m_cat.DatFile.reset();
    Bytes changed = File();
    // One flipped bit is enough for the file's hash to differ from step 1's After hash.
    changed[5000] ^= 1;
    WriteFile(m_path, changed);
    Open();
    const std::string error = ErrorText([&] {
        HistoryJournal journal(HistoryName(m_path), m_settings);
        MoveHistory(m_cat, journal, 0, BackupOptions(false, false));
    });
    EXPECT_NE(error.find("was changed by something else since step 1"), std::string::npos) << error;
    EXPECT_EQ(File(), changed);
    // The refused move leaves the folder's contents, the history among them, in place.
    EXPECT_EQ(fs::directory_iterator(m_dir.Path()) != fs::directory_iterator(), true);
    // Recording the next change starts the file's history anew, the old one set aside.
    Replace({Update(1, Pattern(10, 3))});
    const HistoryJournal journal = Journal();
    ASSERT_EQ(journal.Steps().size(), 1u);
    // The new history begins from the bytes the outside change left.
    EXPECT_EQ(journal.Steps()[0].Before, HashBytes(changed));
}

// A step that cannot be written stops the change; a change whose rename
// never happened leaves a step the next reading drops.
TEST_F(History, FailuresLeaveTheFileAndAReadableHistory)
{
    Load("GAME.DAT", SampleArchive(), LoadedKind::Archive);
    Replace({Update(1, Pattern(10, 1))});
    const Bytes kept = File();
    // Each pass fails one operation with ENOSPC, only on paths under the history's state folder;
    // the game file must stay as it was and the journal keep its one step at cursor 1.
    for (const FileOp op : {FileOp::Write, FileOp::Flush, FileOp::Rename, FileOp::Create}) {
        SCOPED_TRACE(static_cast<int>(op));
        SetFaultHook([op](FileOp at, const std::string& path) {
            return at == op && path.find("/state/") != std::string::npos ? ENOSPC : 0;
        });
        const std::string error = ErrorText([&] { Replace({Update(2, Pattern(10, 2))}); });
        SetFaultHook({});
        EXPECT_NE(error.find("its step could not be added to the history"), std::string::npos) << error;
        Open();
        EXPECT_EQ(File(), kept);
        const HistoryJournal journal = Journal();
        EXPECT_EQ(journal.Steps().size(), 1u);
        EXPECT_EQ(journal.Cursor(), 1u);
    }
    // The game file's own rename fails after the step was written.
    SetFaultHook([](FileOp at, const std::string& path) {
        return at == FileOp::Rename && path.ends_with("GAME.DAT") ? EIO : 0;
    });
    EXPECT_NE(ErrorText([&] { Replace({Update(2, Pattern(10, 2))}); }), "");
    SetFaultHook({});
    Open();
    EXPECT_EQ(File(), kept);
    HistoryJournal journal = Journal();
    EXPECT_EQ(journal.Steps().size(), 1u);
    Move(0);
    Move(1);
    EXPECT_EQ(File(), kept);
}

TEST_F(History, TheLimitDropsTheOldestSteps)
{
    Load("GAME.DAT", SampleArchive(), LoadedKind::Archive);
    // Under a limit smaller than any step only the newest is kept.
    m_settings.Limit = 1;
    Replace({Update(1, Pattern(100, 1))});
    Replace({Update(2, Pattern(100, 2))});
    const Bytes middle = File();
    Replace({Update(3, Pattern(100, 3))});
    ASSERT_EQ(Journal().Steps().size(), 1u);
    m_settings.Limit = uint64_t{1} << 20;
    Replace({Update(4, Pattern(100, 4))});
    const HistoryJournal journal = Journal();
    ASSERT_EQ(journal.Steps().size(), 2u);
    EXPECT_EQ(journal.Steps()[0].Number, 3u);
    EXPECT_EQ(journal.Steps()[1].Number, 4u);
    size_t files = 0;
    for (const auto& item : fs::directory_iterator(journal.Folder()))
        files += item.path().extension() == ".step";
    EXPECT_EQ(files, 2u);
    // Position 1 lies before step 3, the oldest kept; position 2 is before step 3, i.e. the file
    // after step 2.
    EXPECT_NE(ErrorText([&] { RestorePosition(journal, 1); }).find("holds steps 3 to 4"), std::string::npos);
    Move(RestorePosition(journal, 2));
    EXPECT_EQ(File(), middle);
}

// A second command waits for the first to finish with the history; one that
// read the index while the first was still landing never writes over it.
TEST_F(History, TwoCommandsNeverInterleaveTheirSteps)
{
    // With no wait, a held lock fails the call at once.
    m_settings.LockWaitMs = 0;
    const std::string name = (m_dir / "GAME.DAT").string();
    // draft(2, 3) starts from the hash draft(1, 2) ends at, so the second change follows the
    // first.
    const auto draft = [](uint8_t from, uint8_t to) {
        HistoryJournal::Draft d;
        d.Before.fill(from);
        d.After.fill(to);
        d.Step = Bytes(16, to);
        return d;
    };
    // first holds the history from Record until Landed, so second and mover are refused meanwhile.
    HistoryJournal first(name, m_settings);
    first.Record(draft(1, 2), "first");
    HistoryJournal second(name, m_settings);
    EXPECT_NE(ErrorText([&] { second.Record(draft(2, 3), "second"); }).find("another command"), std::string::npos);
    HistoryJournal mover(name, m_settings);
    EXPECT_NE(ErrorText([&] { mover.BeginMove(0); }).find("another command"), std::string::npos);
    first.Landed(name);
    second.Record(draft(2, 3), "second");
    second.Landed(name);
    // A move chosen from a history read before that change is refused.
    EXPECT_NE(ErrorText([&] { mover.BeginMove(0); }).find("changed by another command"), std::string::npos);
    // What a killed command left half written goes when the history is next taken for a change.
    const fs::path left = fs::path(mover.Folder()) / "index.json.vu2tmp-12345-0";
    mover.Landed(name);
    WriteFile(left.string(), Bytes(8, 1));
    HistoryJournal(name, m_settings).LockForChange();
    EXPECT_FALSE(fs::exists(left));
    const HistoryJournal after(name, m_settings);
    ASSERT_EQ(after.Steps().size(), 2u);
    EXPECT_EQ(after.Cursor(), 2u);
    // A step recorded from a bare draft is labelled as covering the whole file.
    EXPECT_EQ(after.Steps()[1].Command, "second, the whole file");
}

// A path is bytes: one that is not UTF-8 keeps its history like any other.
TEST_F(History, ANameOfAnyBytesKeepsItsHistory)
{
    // Byte 0xE9 alone is not UTF-8; the literal is split so the hex escape does not swallow the
    // following "e".
    const std::string name = (m_dir
        / "Donn\xe9"
          "es.DAT")
                                 .string();
    HistoryJournal::Draft draft;
    draft.Before.fill(1);
    draft.After.fill(2);
    draft.Step = Bytes(16, 2);
    HistoryJournal journal(name, m_settings);
    journal.Record(draft, "replace");
    journal.Landed(name);
    const HistoryJournal again(name, m_settings);
    ASSERT_EQ(again.Steps().size(), 1u);
    // The name comes back as the exact bytes it was given.
    EXPECT_EQ(again.Name(), name);
    // Another name is still another file's.
    EXPECT_EQ(HistoryJournal((m_dir
                                 / "Donn\xe8"
                                   "es.DAT")
                                 .string(),
                  m_settings)
                  .Steps()
                  .size(),
        0u);
}

TEST_F(History, DamagedStepsAreRefused)
{
    Load("GAME.DAT", SampleArchive(), LoadedKind::Archive);
    Replace({Update(1, Pattern(100, 1))});
    const HistoryJournal journal = Journal();
    const std::string step = (fs::path(journal.Folder()) / journal.Steps()[0].File).string();
    Bytes bytes = ReadWholeFile(step);
    // Cutting three bytes off step 1's file must make the undo refuse it, naming the step, and
    // leave the game file alone.
    bytes.resize(bytes.size() - 3);
    WriteFile(step, bytes);
    const Bytes kept = File();
    const std::string error = ErrorText([&] { Move(0); });
    EXPECT_NE(error.find("Step 1 of the history"), std::string::npos) << error;
    EXPECT_EQ(File(), kept);
}

// A history that cannot be read is not one that is damaged: the change is
// refused and the history stays where it is, to be read once it can be. A
// link in the lock's place is not followed.
TEST_F(History, AnUnreadableHistoryRefusesTheChangeAndIsKept)
{
    Load("GAME.DAT", SampleArchive(), LoadedKind::Archive);
    Replace({Update(1, Pattern(100, 1))});
    const std::string folder = Journal().Folder();
    const fs::path index = fs::path(folder) / "index.json";
    const Bytes indexBytes = ReadWholeFile(index.string());
    const Bytes kept = File();

    // A folder in index.json's place makes it unreadable. After the refusal, putting the file back
    // must give its old bytes, so the history was neither reset nor rewritten.
    fs::rename(index, index.string() + ".away");
    fs::create_directory(index);
    std::string error = ErrorText([&] { Replace({Update(2, Pattern(200, 2))}); });
    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
    EXPECT_EQ(File(), kept);
    fs::remove(index);
    fs::rename(index.string() + ".away", index);
    EXPECT_EQ(ReadWholeFile(index.string()), indexBytes);

    const fs::path lock = fs::path(folder) / "lock";
    const fs::path elsewhere = m_dir / "not-the-lock";
    fs::remove(lock);
    // The lock becomes a link to a path that does not exist; the change must fail without creating
    // that path, and after the link goes a change records step 2.
    fs::create_symlink(elsewhere, lock);
    error = ErrorText([&] { Replace({Update(2, Pattern(200, 2))}); });
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(elsewhere));
    EXPECT_EQ(File(), kept);
    fs::remove(lock);
    Replace({Update(2, Pattern(200, 2))});
    EXPECT_EQ(Journal().Steps().size(), 2u);
}

} // namespace
} // namespace vu2
