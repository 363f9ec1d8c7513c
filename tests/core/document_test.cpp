// The loaded file as both front ends see it: opened with the reader its name
// or --kind selects, and every change one transaction that leaves the backup,
// the new file and the catalogue read from it.
#include "document/Document.h"

#include "base/Errors.h"
#include "compression/LZSSFlag.h"
#include "document/FileKinds.h"
#include "document/HistoryMoves.h"
#include "images/PXLWork.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace vu2 {
namespace {

using test::Pattern;

// Matching a name to a kind ignores case, as "File.Dat" and "/games/v2/item.dat" show, and it
// needs the whole file name: "MYITEM.DAT" only ends in a kind's name, so it falls back to the
// archive reader.
TEST(FileKindTable, NamesAndWordsSelectTheReader)
{
    const struct {
        const char* name;
        LoadedKind reader;
        const char* button;
    } cases[] = {
        {"ITEM.DAT", LoadedKind::ItemBank, "Button3"},
        {"/games/v2/item.dat", LoadedKind::ItemBank, "Button3"},
        {"File.Dat", LoadedKind::FileBank, "Button4"},
        {"TITLE.pxl", LoadedKind::RawPicture, "Button2"},
        {".PXL", LoadedKind::Archive, "Button1"}, // a hidden file's name, no picture
        {"MAP01.TEX", LoadedKind::Archive, "Button5"},
        {"GAME.DAT", LoadedKind::Archive, "Button1"},
        {"pictures.PXL/GAME.DAT", LoadedKind::Archive, "Button1"}, // only the last component counts
        {"MYITEM.DAT", LoadedKind::Archive, "Button1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FileKind& row = FileKindFromName(c.name);
        EXPECT_EQ(row.Reader, c.reader);
        EXPECT_STREQ(row.Button, c.button);
    }

    EXPECT_EQ(FileKindWords(), (std::vector<std::string>{"item", "file", "pxl", "archive"}));
    // Every row must be found again by its own button. Only rows with a nonempty word are looked
    // up by word, because the rows use five buttons while FileKindWords gives just four words.
    for (const FileKind& row : FileKinds()) {
        EXPECT_EQ(&FileKindOfButton(row.Button), &row);
        if (*row.Word != '\0') {
            EXPECT_EQ(FileKindFromWord(row.Word), &row);
        }
    }
    // An empty word or an unknown one such as "tex" selects no row, so a row whose word is empty
    // can never be reached by word.
    EXPECT_EQ(FileKindFromWord(""), nullptr);
    EXPECT_EQ(FileKindFromWord("tex"), nullptr);
    EXPECT_EQ(FileKindNameRules(), "ITEM.DAT -> item, FILE.DAT -> file, *.PXL -> pxl, anything else -> archive");
}

// Each test gets a fresh temporary folder with the history kept inside it. The user's move
// confirmation answers with m_allowMove, so a test can decline a move by setting it to false.
class DocumentTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_dir = test::MakeTempFolder("vu2-doc");
        ASSERT_FALSE(m_dir.empty());
        DocumentUser user;
        user.ConfirmMove = [this](const std::string&) { return m_allowMove; };
        user.History.Folder = (m_dir / "history").string();
        m_doc.SetUser(std::move(user));
    }
    void TearDown() override
    {
        m_doc.Close();
        std::error_code ec;
        // This gives GAME.DAT back its owner permissions, which the read-only test takes away,
        // before the folder is removed. Errors go to ec, so a missing file does not throw here.
        fs::permissions(m_dir / "GAME.DAT", fs::perms::owner_all, ec);
        fs::remove_all(m_dir, ec);
    }

    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = (m_dir / name).string();
        // Any file of that name is removed first, so each call writes the file afresh even if a
        // read-only copy was left behind.
        fs::remove(path);
        FileStream f(path, FileStream::Mode::Create);
        f.WriteBuffer(bytes);
        return path;
    }

    // Plain data, a compressed entry and a music track.
    static Bytes Archive()
    {
        return test::ArchiveBuilder()
            .Add(0, Pattern(3000, 1))
            .AddCompressed(7, Pattern(6000, 2))
            .Add(4, Pattern(4000, 3))
            .Build();
    }

    fs::path m_dir;
    bool m_allowMove = true;
    Document m_doc;
    ScanView m_view;
};

TEST_F(DocumentTest, EachChangeIsOneTransactionReadAgain)
{
    const Bytes plain = Pattern(7000, 9);
    // The archive should store these bytes for entry 2 in both compressed cases. Given the decoded
    // bytes, Detect encodes them (Form::Encoded); given bytes already encoded, Detect stores them
    // as they are (Form::AlreadyEncoded).
    const Bytes encoded = LZSSEncode(plain);
    const struct {
        const char* name;
        std::function<void(Document&, const BackupOptions&, ScanView&)> act;
        int entry;
        Bytes stored;
    } cases[] = {
        {"plain entry",
            [&](Document& d, const BackupOptions& b, ScanView& v) {
                EXPECT_EQ(d.ReplaceEntry(1, plain, EncodeRule::Detect, b, v).How, StoredEntry::Form::Plain);
            },
            1, plain},
        {"compressed entry given decoded",
            [&](Document& d, const BackupOptions& b, ScanView& v) {
                EXPECT_EQ(d.ReplaceEntry(2, plain, EncodeRule::Detect, b, v).How, StoredEntry::Form::Encoded);
            },
            2, encoded},
        {"compressed entry given as stored",
            [&](Document& d, const BackupOptions& b, ScanView& v) {
                EXPECT_EQ(d.ReplaceEntry(2, encoded, EncodeRule::Detect, b, v).How, StoredEntry::Form::AlreadyEncoded);
            },
            2, encoded},
        {"music track", [&](Document& d, const BackupOptions& b, ScanView& v) { d.ReplaceMusic(1, plain, b, v); }, 3,
            plain},
    };
    const Bytes before = Archive();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the untouched archive with no backup left over from the case
        // before. Without this, the check on the ".bak" bytes could pass on an old backup.
        fs::remove(m_dir / "GAME.DAT.bak");
        const std::string path = Write("GAME.DAT", before);
        // LoadedKind::None leaves the choice of reader to the name, and GAME.DAT selects the
        // archive reader.
        m_doc.Open(path, LoadedKind::None, OpenFor::Writing, 1, 0, m_view);
        ASSERT_EQ(m_doc.Kind(), LoadedKind::Archive);
        std::vector<Bytes> untouched;
        for (int e = 1; e <= 3; ++e)
            untouched.push_back(m_doc.Cat().EntryBytes(e));
        int backups = 0;
        ScanView after;
        // The third BackupOptions field is called once for each backup made. Counting those calls
        // shows that the change made exactly one backup.
        c.act(m_doc, {true, false, [&](const std::string&) { ++backups; }}, after);

        EXPECT_EQ(backups, 1);
        EXPECT_EQ(ReadWholeFile(path + ".bak"), before);
        // The catalogue and the view are the new file's.
        EXPECT_EQ(m_doc.Cat().EntryBytes(c.entry), c.stored);
        // `after` is filled from the rewritten file, so it must list all three entries again.
        EXPECT_EQ(after.Rows.size(), 3u);
        for (int e = 1; e <= 3; ++e)
            if (e != c.entry) {
                EXPECT_EQ(m_doc.Cat().EntryBytes(e), untouched[static_cast<size_t>(e - 1)]) << "entry " << e;
            }
        m_doc.Close();
    }
}

TEST_F(DocumentTest, BarePictureIsReplacedWhole)
{
    const std::string path = Write("TITLE.PXL", Pattern(kRawPictureBytes, 4));
    m_doc.Open(path, LoadedKind::None, OpenFor::Writing, 1, 0, m_view);
    ASSERT_EQ(m_doc.Kind(), LoadedKind::RawPicture);
    const Bytes raw = Pattern(kRawPictureBytes, 5);
    ScanView after;
    // A bare picture is loaded as a single entry, so index 1 replaces the whole file, and index 2
    // is refused below.
    m_doc.ReplaceRawImage(1, raw, {false, false, {}}, after);
    EXPECT_EQ(ReadWholeFile(path), raw);
    EXPECT_EQ(m_doc.Cat().EntryBytes(1), raw);
    EXPECT_THROW(m_doc.ReplaceRawImage(2, raw, {false, false, {}}, after), Error);
}

TEST_F(DocumentTest, FailedOpenLeavesNothingLoaded)
{
    m_doc.Open(Write("GAME.DAT", Archive()), LoadedKind::None, OpenFor::Writing, 1, 0, m_view);
    ASSERT_TRUE(m_doc.Loaded());
    ScanView view;
    // The failed Open also drops the document that was loaded before it. That is why Loaded, Kind
    // and ShownName are all empty afterwards, and a change then throws.
    EXPECT_THROW(m_doc.Open((m_dir / "MISSING.DAT").string(), LoadedKind::None, OpenFor::Writing, 1, 0, view), Error);
    EXPECT_FALSE(m_doc.Loaded());
    EXPECT_EQ(m_doc.Kind(), LoadedKind::None);
    EXPECT_EQ(m_doc.ShownName(), "");
    EXPECT_THROW(m_doc.ReplaceEntry(1, Pattern(10), EncodeRule::Detect, {false, false, {}}, view), Error);
}

TEST_F(DocumentTest, ReadOnlyFileIsBrowsedAndNeverWritten)
{
    const Bytes before = Archive();
    const std::string path = Write("GAME.DAT", before);
    // With write permission removed, opening for writing still succeeds but marks the document
    // read-only. The change is then refused before any backup or new file is made.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    m_doc.Open(path, LoadedKind::None, OpenFor::Writing, 1, 0, m_view);
    ASSERT_TRUE(m_doc.ReadOnly());
    ScanView after;
    EXPECT_THROW(m_doc.ReplaceEntry(1, Pattern(10), EncodeRule::Detect, {true, false, {}}, after), Error);
    EXPECT_EQ(ReadWholeFile(path), before);
    EXPECT_FALSE(fs::exists(path + ".bak"));
    EXPECT_TRUE(m_doc.Loaded());
}

// The history counts a change to a file inside a disc image once the image
// holds it: a move the user declines leaves no step to redo.
TEST_F(DocumentTest, AChangeInsideAnImageIsAStepOnceTheImageHoldsIt)
{
    if (std::system("command -v genisoimage >/dev/null") != 0)
        GTEST_SKIP() << "genisoimage is not installed; it makes the disc image";
    const Bytes before = Archive();
    fs::create_directory(m_dir / "tree");
    Write("tree/GAME.DAT", before);
    Write("tree/ZZZ.BIN", Pattern(5000, 6));
    const std::string iso = (m_dir / "D.iso").string();
    ASSERT_EQ(std::system(("genisoimage -quiet -o '" + iso + "' '" + (m_dir / "tree").string() + "'").c_str()), 0);
    const Bytes image = ReadWholeFile(iso);

    // The "image:/path" form opens GAME.DAT inside the disc image.
    m_doc.Open(iso + ":/GAME.DAT", LoadedKind::None, OpenFor::Writing, 1, 0, m_view);
    ASSERT_EQ(m_doc.Kind(), LoadedKind::Archive);
    ScanView after;
    m_allowMove = false; // the entry grows past the file after it, so the file must move
    // Declining the move throws Cancelled. The image stays byte for byte, and the catalogue still
    // holds entry 1's old 3000 bytes.
    EXPECT_THROW(m_doc.ReplaceEntry(1, Pattern(40000, 7), EncodeRule::Detect, {false, false, {}}, after), Cancelled);
    EXPECT_TRUE(ReadWholeFile(iso) == image);
    EXPECT_EQ(m_doc.Cat().EntryBytes(1), Pattern(3000, 1));
    HistoryJournal journal = m_doc.History();
    // Settling the journal against the image's current hash leaves it with no steps, so the
    // declined change was never recorded as something to redo.
    EXPECT_TRUE(journal.Settle(journal.HashNow(m_doc.Path())));
    EXPECT_TRUE(journal.Steps().empty());

    m_allowMove = true;
    m_doc.ReplaceEntry(1, Pattern(40000, 7), EncodeRule::Detect, {false, false, {}}, after);
    EXPECT_EQ(m_doc.History().Steps().size(), 1u);
    // Undoing one step must restore the image itself. After the document is reopened for reading
    // only, entry 1 holds its old bytes and the history cursor is back at 0.
    const std::string said = m_doc.MoveInHistory(
        [](const HistoryJournal& j) { return std::optional<size_t>(UndoPosition(j, 1)); }, {false, false, {}}, after);
    EXPECT_EQ(said.rfind("Undone: ", 0), 0u) << said;
    m_doc.Close();
    m_doc.Open(iso + ":/GAME.DAT", LoadedKind::None, OpenFor::Reading, 1, 0, m_view);
    EXPECT_EQ(m_doc.Cat().EntryBytes(1), Pattern(3000, 1));
    EXPECT_EQ(m_doc.History().Cursor(), 0u);
}

} // namespace
} // namespace vu2
