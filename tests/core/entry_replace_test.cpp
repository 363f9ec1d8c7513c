/*
 * Tests how one entry of an archive file is rewritten, extracted and converted between its stored
 * and decoded forms. Each test writes bytes to GAME.DAT in a temporary folder, then opens and
 * scans it into a Catalogue, calls ReplaceFileDat, ExtractEntry or StoredEntryData, and compares
 * the file on disk with an archive built by ArchiveBuilder. After every rewrite, Reload must run
 * before the catalogue's pointers and record words are read again. TearDown clears the fault hook
 * so a fault set by FailAtCall cannot reach a later test.
 */
#include "archive/EntryReplace.h"

#include "archive/ArchiveSession.h"
#include "base/Errors.h"
#include "base/FileFaults.h"
#include "compression/LZSSFlag.h"
#include "document/LoadedFile.h"
#include "document/ScanDat.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/FaultAtCall.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace vu2 {
namespace {

using test::ArchiveBuilder;
using test::FailAtCall;
using test::Pattern;

// The FileStream closes when it goes out of scope, so the bytes are in the file once this returns.
void WriteFile(const fs::path& path, const Bytes& bytes)
{
    FileStream f(path.string(), FileStream::Mode::Create);
    f.WriteBuffer(bytes);
}

// Runs f and returns the message of any std::exception it throws, or an empty string when it
// returns normally; tests compare with "" to mean success.
template <typename F> std::string ErrorText(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Entries of several kinds and sizes; the last one is followed by bytes that
// are no part of any entry.
ArchiveBuilder Sample()
{
    // Entries are numbered from 1. The sizes show sector padding: 3000 bytes take two 2048-byte
    // sectors, 4096 take exactly two, and the empty entry 4 takes none.
    ArchiveBuilder b;
    b.Add(1, Pattern(3000, 1), {320, 0, 64, 256}) // 2 sectors
        .AddCompressed(5, Pattern(5000, 2), {0, 0x5E, 0, 0})
        .Add(0, Pattern(4096, 3)) // exactly 2 sectors
        .Add(0, {})
        .Add(4, Pattern(7000, 5), {9, 8, 7, 6});
    return b;
}

// Bytes after the last entry, used to check that a rewrite carries them over unchanged.
const Bytes kTrailing(100, 0x5A);

class EntryFiles : public testing::Test {
protected:
    void SetUp() override { m_path = (m_dir / "GAME.DAT").string(); }

    void TearDown() override
    {
        // TearDown runs even when an assertion fails in the middle of a fault loop, so clearing
        // the hook here keeps a leftover fault out of other tests.
        SetFaultHook({});
        m_cat.DatFile.reset();
    }

    void Load(const Bytes& file)
    {
        // Closes any archive still open before its file is overwritten and opened again.
        m_cat.DatFile.reset();
        WriteFile(m_path, file);
        OpenDatFile(m_cat, m_path);
        ScanDat(*m_cat.DatFile, 1, 0, m_cat, m_view);
    }
    // Rereads the catalogue from the file, because a rewrite can move every later entry.
    void Reload() { ReloadLoadedFile(m_cat, 1, 0, m_view); }

    Bytes Archive() const { return ReadWholeFile(m_path); }
    std::set<std::string> Folder() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(m_dir))
            names.insert(e.path().filename().string());
        return names;
    }

    // m_folder is declared before m_dir so that it is built first; m_dir is taken from it.
    test::TempFolder m_folder{"vu2-replace"};
    fs::path m_dir = m_folder.Path();
    std::string m_path;
    Catalogue m_cat;
    ScanView m_view;
    // Backup switched off, old backup not deleted, and no callback, so no .bak file is made.
    BackupOptions m_noBackup{false, false, {}};
};

TEST_F(EntryFiles, RewriteMovesLaterEntriesAndUpdatesTheRecord)
{
    const struct {
        const char* name;
        int index;
        size_t newSize;
        // Worked values: entry 1 growing from 3000 to 4097 bytes goes from 2 to 3 sectors, a shift
        // of 2048. Entry 4 growing from 0 to 2049 bytes shifts the next entry by 4096. Entry 3
        // shrinking from 4096 to 0 shifts it by -4096.
        int64_t laterShift; // change of the following entry's pointer
    } cases[] = {
        {"same padded length", 1, 4096, 0},
        {"one byte past the sector", 1, 4097, 2048},
        {"shorter", 2, 10, 2048 - NextSector(static_cast<int64_t>(Sample().At(2).Data.size()))},
        {"next to last", 4, 2049, 4096},
        {"last", 5, 10, 0},
        {"to nothing", 3, 0, -4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveBuilder before = Sample();
        Load(before.Trailing(kTrailing).Build());
        const auto oldPointers = before.Pointers();
        const Bytes data = Pattern(c.newSize, 99);
        const std::array<uint16_t, 4> words{11, 22, 33, 44};

        ReplaceFileDat(m_cat, c.index, data, words[0], words[1], words[2], words[3], m_noBackup);
        // The in-memory size is updated by the call itself, before any Reload.
        EXPECT_EQ(m_cat.DatSize[static_cast<size_t>(c.index)], c.newSize);

        // The archive as if built with the new entry: type and bytes 16-31 of
        // the record kept, size and words new, later entries whole behind it.
        ArchiveBuilder after = Sample();
        test::BuiltEntry& entry = after.At(c.index);
        entry.Data = data;
        entry.Param = words;
        // The last entry has no following pointer to check.
        const bool last = c.index == static_cast<int>(after.Entries().size());
        // Bytes beyond the last entry are kept too, whichever entry changes.
        after.Trailing(kTrailing);
        // A byte-for-byte comparison of the whole file, header and trailing bytes included.
        EXPECT_EQ(Archive(), after.Build());

        Reload();
        if (!last) {
            EXPECT_EQ(static_cast<int64_t>(m_cat.DatPointer[static_cast<size_t>(c.index + 1)]),
                oldPointers[static_cast<size_t>(c.index + 1)] + c.laterShift);
        }
        // The fourth record word comes back from the file only after Reload.
        EXPECT_EQ(m_cat.DatP4[static_cast<size_t>(c.index)], 44);
        m_cat.DatFile.reset();
    }
}

// For an item bank, the new data is written in place and the 2048-byte first sector stays as it
// was, even though words 1 to 4 are passed.
TEST_F(EntryFiles, BankRewriteLeavesTheHeaderAlone)
{
    const Bytes original = Sample().Build();
    Load(original);
    m_cat.Kind = LoadedKind::ItemBank;
    const Bytes data = Pattern(3000, 42);

    ReplaceFileDat(m_cat, 1, data, 1, 2, 3, 4, m_noBackup);

    Bytes expected = original;
    // Entry 1 starts right after the first 2048-byte sector.
    std::copy(data.begin(), data.end(), expected.begin() + 2048);
    std::fill(expected.begin() + 2048 + 3000, expected.begin() + 6144, 0); // entry 2 starts at 6144
    EXPECT_EQ(Archive(), expected);
}

// What "Replace data" makes of a file, whichever way it was extracted.
TEST_F(EntryFiles, ExtractingAndReplacingEveryEntryChangesNothing)
{
    const Bytes original = Sample().Build();
    Load(original);
    // The archive is checked after each full pass, so both extraction forms must give back the
    // exact stored bytes.
    for (const bool decoded : {false, true}) {
        SCOPED_TRACE(decoded ? "decoded" : "as stored");
        for (int i = 1; i <= m_cat.DatCount; ++i) {
            const std::string out = (m_dir / ("entry" + std::to_string(i) + ".bin")).string();
            ExtractEntry(m_cat, i, decoded, out);
            const auto n = static_cast<size_t>(i);
            // StoredEntryData turns the extracted file back into the stored form. Passing the
            // entry's own record words back means that nothing in the record changes.
            ReplaceFileDat(m_cat, i, StoredEntryData(m_cat, i, ReadWholeFile(out)).Data, m_cat.DatP1[n], m_cat.DatP2[n],
                m_cat.DatP3[n], m_cat.DatP4[n], m_noBackup);
            // The next entry's pointer and words must be read from the rewritten file.
            Reload();
        }
        EXPECT_EQ(Archive(), original);
    }
}

// Entry 2 is compressed, entry 1 is not.
TEST_F(EntryFiles, StoredFormIsKeptAndOtherDataEncoded)
{
    Load(Sample().Build());
    // Entry 2 was added compressed, so its stored bytes are LZSSEncode of the 5000 plain bytes.
    const Bytes plain = Pattern(5000, 2), stored = LZSSEncode(plain);
    using Form = StoredEntry::Form;
    const struct {
        const char* name;
        int entry;
        EncodeRule rule;
        Bytes given, expected;
        Form how;
        std::string note;
    } cases[] = {
        {"stored form", 2, EncodeRule::Detect, stored, stored, Form::AlreadyEncoded,
            "stored as given: already LZSS-encoded"},
        {"decoded data", 2, EncodeRule::Detect, plain, stored, Form::Encoded,
            "LZSS-encoded: 0x1388 -> " + HexCell(static_cast<uint32_t>(stored.size())) + " bytes"},
        {"stored form, always encoded", 2, EncodeRule::Always, stored, LZSSEncode(stored), Form::Encoded,
            "LZSS-encoded: " + HexCell(static_cast<uint32_t>(stored.size())) + " -> "
                + HexCell(static_cast<uint32_t>(LZSSEncode(stored).size())) + " bytes"},
        {"decoded data, never encoded", 2, EncodeRule::Never, plain, plain, Form::AsGiven, "stored as given"},
        {"an entry that is not compressed", 1, EncodeRule::Always, stored, stored, Form::Plain, ""},
    };
    // Detect keeps data that is already encoded and encodes plain data. Always encodes even data
    // that is already encoded. Never stores the data as given. For an entry that is not compressed
    // the rule is ignored, giving Plain and an empty note.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StoredEntry s = StoredEntryData(m_cat, c.entry, c.given, c.rule);
        EXPECT_EQ(s.Data, c.expected);
        EXPECT_EQ(s.How, c.how);
        EXPECT_EQ(StoredEntryNote(s), c.note);
    }
}

TEST_F(EntryFiles, ExtractStoredOrDecoded)
{
    // The decoded form of entry 2, the compressed entry.
    const Bytes plain = Pattern(5000, 2);
    Load(Sample().Build());
    const struct {
        int entry;
        bool decode;
        Bytes expected;
    } cases[] = {
        {2, true, plain},
        {2, false, LZSSEncode(plain)},
        {1, true, Pattern(3000, 1)}, // not compressed: always as stored
        {4, true, {}},
        {4, false, {}},
    };
    // The empty entry 4 extracts to an empty file whether or not it is decoded.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "entry " << c.entry << " decode " << c.decode);
        const std::string out = (m_dir / "out.bin").string();
        ExtractEntry(m_cat, c.entry, c.decode, out);
        EXPECT_EQ(ReadWholeFile(out), c.expected);
    }
}

TEST_F(EntryFiles, EntryPastTheEndIsAReadErrorAndChangesNothing)
{
    Bytes file = Sample().Build();
    // Cutting one sector leaves entry 5 ending past the end of the file, while scanning still
    // loads its record.
    file.resize(file.size() - 2048); // the last entry's data is cut
    Load(file);
    const std::string out = (m_dir / "out.bin").string();
    WriteFile(out, Pattern(10));
    const auto before = Folder();

    for (const bool decode : {false, true})
        EXPECT_EQ(ErrorText([&] { ExtractEntry(m_cat, 5, decode, out); }), "Stream read error");
    // The failed extraction left the earlier output file unchanged.
    EXPECT_EQ(ReadWholeFile(out), Pattern(10));

    const BackupOptions backup{true, true, {}};
    // With backup switched on, a failed read still creates no .bak; the folder check below
    // confirms this.
    EXPECT_EQ(ErrorText([&] { ReplaceFileDat(m_cat, 5, Pattern(10), 0, 0, 0, 0, backup); }), "Stream read error");
    // A size no file could supply is refused before anything is allocated.
    m_cat.DatSize[2] = 0xFFFFFFF0u;
    // The huge size must fail as a read error rather than as an allocation.
    EXPECT_EQ(ErrorText([&] { ExtractEntry(m_cat, 2, true, out); }), "Stream read error");
    EXPECT_EQ(ErrorText([&] { ReplaceFileDat(m_cat, 2, Pattern(10), 0, 0, 0, 0, backup); }), "Stream read error");

    // No refused call changed the archive or added a file.
    EXPECT_EQ(Archive(), file);
    EXPECT_EQ(Folder(), before);
}

TEST_F(EntryFiles, BackupRule)
{
    const struct {
        bool dbak;
        int messages; // after two replacements
        bool keepsFirstState; // the backup holds the file before the first write
    } cases[] = {{false, 1, true}, {true, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dbak ? "delete old backup" : "keep old backup");
        const Bytes original = Sample().Build();
        Load(original);
        // Each case starts with no backup, so the first replacement creates one.
        fs::remove(m_path + ".bak");
        std::vector<std::string> shown;
        const BackupOptions options{true, c.dbak, [&](const std::string& p) { shown.push_back(p); }};

        ReplaceFileDat(m_cat, 1, Pattern(10, 1), 0, 0, 0, 0, options);
        EXPECT_EQ(ReadWholeFile(m_path + ".bak"), original);
        Reload();
        const Bytes afterFirst = Archive();
        // The second replacement finds the .bak left by the first.
        ReplaceFileDat(m_cat, 2, Pattern(10, 2), 0, 0, 0, 0, options);

        EXPECT_EQ(ReadWholeFile(m_path + ".bak"), c.keepsFirstState ? original : afterFirst);
        ASSERT_EQ(static_cast<int>(shown.size()), c.messages);
        if (c.messages) {
            EXPECT_EQ(shown[0], m_path + ".bak");
        }
        m_cat.DatFile.reset();
    }

    Load(Sample().Build());
    fs::remove(m_path + ".bak");
    // With backup switched off, no .bak appears, even when none existed before.
    ReplaceFileDat(m_cat, 1, Pattern(10), 0, 0, 0, 0, m_noBackup);
    EXPECT_FALSE(fs::exists(m_path + ".bak"));
}

TEST_F(EntryFiles, AnyFailedStepLeavesArchiveAndBackupIntact)
{
    const Bytes original = Sample().Build();
    const Bytes oldBackup = Pattern(777, 3);
    const BackupOptions options{true, true, {}};
    const Bytes data = Pattern(6000, 8);

    // The backup a second name of the old file, or (no hard links) a copy.
    for (const std::optional<FileOp> refused : {std::optional<FileOp>(), std::optional(FileOp::Link)})
        for (const FileOp op : {FileOp::Create, FileOp::Write, FileOp::Flush, FileOp::Rename, FileOp::Read}) {
            int failures = 0;
            // Fails the nth call of op for n = 1, 2, ... until a run gets through, meaning there
            // were fewer than nth such calls.
            for (int nth = 1;; ++nth) {
                SCOPED_TRACE(testing::Message() << "operation " << static_cast<int>(op) << " failing at call " << nth
                                                << (refused ? ", no hard links" : ""));
                // A run that fails after the backup step may have renewed the .bak, so the old one
                // is restored before each attempt.
                WriteFile(m_path + ".bak", oldBackup);
                Load(original);
                const auto folder = Folder();
                std::string error;
                FailAtCall(
                    op, nth, ENOSPC,
                    [&] { error = ErrorText([&] { ReplaceFileDat(m_cat, 2, data, 0, 0x5E, 0, 0, options); }); },
                    refused);
                if (error.empty())
                    break; // every call of this kind has failed once
                ++failures;
                EXPECT_EQ(Archive(), original);
                const Bytes backup = ReadWholeFile(m_path + ".bak");
                // A backup written before the failure is a whole copy, never part of one.
                EXPECT_TRUE(backup == oldBackup || backup == original);
                EXPECT_EQ(Folder(), folder);
                // A failed replacement leaves the in-memory size of the entry as it was.
                EXPECT_EQ(m_cat.DatSize[2], Sample().At(2).Data.size());
            }
            // The archive opens, writes, flushes and renames at least once, and so
            // does a copied backup.
            EXPECT_GE(failures, op == FileOp::Read || !refused ? 1 : 2) << "operation " << static_cast<int>(op);
        }
}

} // namespace
} // namespace vu2
