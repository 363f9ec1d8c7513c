// A new file replaces the user's only once it has been read back and found
// as intended; when that check fails, or the owner could not be kept, the
// user's folder is exactly as it was: the file, no backup, no temporary file.
#include "archive/ArchiveSession.h"
#include "archive/EntryReplace.h"
#include "base/Errors.h"
#include "base/FileFaults.h"
#include "base/ReplacementFile.h"
#include "document/EffectReplace.h"
#include "document/LoadedFile.h"
#include "document/ScanDat.h"
#include "images/PXLWork.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/RewriteAndRead.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vu2 {
namespace {

using test::ArchiveBuilder;
using test::Pattern;

const BackupOptions kFirst{true, false, {}};

class CommitCheck : public testing::Test {
public: // the table's rows reach in through a reference to the fixture
    void TearDown() override
    {
        SetFaultHook({});
        m_cat.DatFile.reset();
    }

    std::string At(const std::string& name) const { return (m_folder / name).string(); }
    void Write(const std::string& name, const Bytes& bytes) const
    {
        FileStream f(At(name), FileStream::Mode::Create);
        f.WriteBuffer(bytes);
    }
    void LoadArchive(const std::string& name, const Bytes& bytes)
    {
        Write(name, bytes);
        OpenDatFile(m_cat, At(name));
        ScanDat(*m_cat.DatFile, 1, 0, m_cat, m_view);
    }
    std::map<std::string, Bytes> Folder() const
    {
        std::map<std::string, Bytes> files;
        for (const auto& e : fs::directory_iterator(m_folder.Path()))
            files[e.path().filename().string()] = ReadWholeFile(e.path().string());
        return files;
    }
    // Runs `act` after `arrange`, expecting a refusal that says `says`; the
    // folder must be as `arrange` left it.
    void ExpectRefusedWithNothingChanged(
        const std::function<void()>& arrange, const std::function<void()>& act, const std::string& says)
    {
        m_cat.DatFile.reset();
        m_folder.Clear();
        arrange();
        const auto before = Folder();
        std::string error;
        try {
            act();
        } catch (const Error& e) {
            error = e.what();
        }
        SetFaultHook({});
        EXPECT_NE(error.find(says), std::string::npos) << "error: " << error;
        m_cat.DatFile.reset();
        EXPECT_EQ(Folder(), before);
    }

    test::TempFolder m_folder{"vu2-check"};
    Catalogue m_cat;
    ScanView m_view;
};

Bytes ThreeEntries()
{
    return ArchiveBuilder()
        .Add(1, Pattern(3000, 1), {320, 0, 64, 256})
        .Add(3, test::SoundBank({{2000, 300}, {1000, 500}, {0, 0}}, true, 2400))
        .Add(0, Pattern(4096, 3))
        .Build();
}

// Whatever the writer, a check that fails stops the rename: the reader of the
// new file is made to fail here, as it would on a file that is not what was written.
TEST_F(CommitCheck, AFailedReadBackChangesNothingForEveryWriter)
{
    const struct {
        const char* name;
        std::function<void(CommitCheck&)> arrange;
        std::function<void(CommitCheck&)> act;
    } writers[] = {
        {"one entry", [](CommitCheck& t) { t.LoadArchive("G.DAT", ThreeEntries()); },
            [](CommitCheck& t) { ReplaceFileDat(t.m_cat, 1, Pattern(5000, 9), 1, 2, 3, 4, kFirst); }},
        {"several entries in one rewrite", [](CommitCheck& t) { t.LoadArchive("G.DAT", ThreeEntries()); },
            [](CommitCheck& t) {
                ReplaceEntries(t.m_cat, {{1, Pattern(10, 9), {}}, {3, Pattern(9000, 8), {}}}, kFirst);
            }},
        {"a sound effect", [](CommitCheck& t) { t.LoadArchive("G.DAT", ThreeEntries()); },
            [](CommitCheck& t) {
                ScanView view;
                ReplaceSoundEffect(t.m_cat, 2, Pattern(700, 5), test::RewriteAndRead(t.m_cat, kFirst, view));
            }},
        {"a bare raw picture",
            [](CommitCheck& t) {
                t.Write("P.PXL", Pattern(kRawPictureBytes, 4));
                OpenDatFile(t.m_cat, t.At("P.PXL"));
                OpenRawPicture(*t.m_cat.DatFile, t.m_cat, t.m_view);
            },
            [](CommitCheck& t) { ReplaceRawPicture(t.m_cat, Pattern(kRawPictureBytes, 6), kFirst); }},
        {"a caller's own check", [](CommitCheck& t) { t.LoadArchive("G.DAT", ThreeEntries()); },
            [](CommitCheck& t) {
                SetFaultHook({});
                ReplaceFileDat(t.m_cat, 3, Pattern(100, 9), 0, 0, 0, 0, kFirst,
                    [](const std::string&) { throw Error("the picture differs"); });
            }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        ExpectRefusedWithNothingChanged([&] { w.arrange(*this); },
            [&] {
                SetFaultHook([](FileOp op, const std::string& path) {
                    return op == FileOp::Read && path.find(".vu2tmp-") != std::string::npos ? EIO : 0;
                });
                w.act(*this);
            },
            "did not read back as intended");
    }
}

TEST_F(CommitCheck, ArchivesThatCannotTakeTheWriteAreRefusedBeforeIt)
{
    // 64 records and the end mark fill more than the 2048 bytes before the
    // data: entry 1's data would land on the table's end.
    ArchiveBuilder empty;
    for (int i = 0; i < 64; ++i)
        empty.Add(0, {});
    ExpectRefusedWithNothingChanged([&] { LoadArchive("E.DAT", empty.Build()); },
        [&] {
            ASSERT_EQ(m_cat.DatCount, 64);
            ReplaceFileDat(m_cat, 1, Pattern(100, 1), 0, 0, 0, 0, BackupOptions{false, false, {}});
        },
        "reaches into the data of entry 1");

    // A file cut short inside a later entry: carried over, it would claim bytes it lacks.
    Bytes cut = ThreeEntries();
    cut.resize(cut.size() - 1000);
    ExpectRefusedWithNothingChanged([&] { LoadArchive("C.DAT", cut); },
        [&] { ReplaceFileDat(m_cat, 1, Pattern(100, 1), 0, 0, 0, 0, kFirst); },
        "Entry 3 reaches past the end of the file");
}

// Root or not, the rewritten file and its backup belong to whoever owned the
// game file, with its mode; the new file is private while it is written.
TEST_F(CommitCheck, OwnerGroupAndModeAreKept)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    LoadArchive("G.DAT", ThreeEntries());
    ASSERT_EQ(::chown(At("G.DAT").c_str(), 1234, 1235), 0);
    ASSERT_EQ(::chmod(At("G.DAT").c_str(), 0640), 0);
    unsigned temporaryMode = 0;
    SetFaultHook([&](FileOp op, const std::string& path) {
        struct stat st { };
        if (op == FileOp::Write && path.find(".vu2tmp-") != std::string::npos && ::stat(path.c_str(), &st) == 0)
            temporaryMode = st.st_mode & 0777;
        return 0;
    });
    ReplaceFileDat(m_cat, 1, Pattern(5000, 9), 1, 2, 3, 4, kFirst);
    SetFaultHook({});
    EXPECT_EQ(temporaryMode, 0600u);
    for (const std::string name : {"G.DAT", "G.DAT.bak"}) {
        struct stat st { };
        ASSERT_EQ(::stat(At(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_uid, 1234u) << name;
        EXPECT_EQ(st.st_gid, 1235u) << name;
        EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
    }
}

// An ordinary user may write a file of another owner through its group; a
// rewrite would hand it over to them, so it is refused before anything is written.
TEST_F(CommitCheck, AnOwnerThatCannotBeKeptStopsTheCommand)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a file of another owner needs root";
    constexpr uid_t kNobody = 65534;
    Write("G.DAT", ThreeEntries());
    ASSERT_EQ(::chown(m_folder.Path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(At("G.DAT").c_str(), 0, kNobody), 0);
    ASSERT_EQ(::chmod(At("G.DAT").c_str(), 0664), 0);
    const auto before = Folder();
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(10);
        try {
            OpenDatFile(m_cat, At("G.DAT"));
            ScanDat(*m_cat.DatFile, 1, 0, m_cat, m_view);
            ReplaceFileDat(m_cat, 1, Pattern(5000, 9), 1, 2, 3, 4, kFirst);
            ::_exit(11);
        } catch (const Error& e) {
            ::_exit(std::string(e.what()).find("could not keep that owner") != std::string::npos ? 0 : 12);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Folder(), before);
}

} // namespace
} // namespace vu2

namespace vu2 {
namespace {

// What the outside review met: extended attributes (an access list, say) go
// with the rewritten file; a device as the new data is refused instead of
// read as nothing; a name as long as the system allows can still be written.
TEST_F(CommitCheck, AttributesDevicesAndLongNames)
{
    LoadArchive("G.DAT", ThreeEntries());
    if (::setxattr(At("G.DAT").c_str(), "user.tag", "kept", 4, 0) != 0) {
        GTEST_SKIP() << "this file system keeps no extended attributes";
    }
    ReplaceFileDat(m_cat, 1, Pattern(5000, 9), 1, 2, 3, 4, kFirst);
    for (const std::string name : {"G.DAT", "G.DAT.bak"}) {
        char value[8] = {};
        EXPECT_EQ(::getxattr(At(name).c_str(), "user.tag", value, sizeof value), 4) << name;
        EXPECT_EQ(std::string(value, 4), "kept") << name;
    }

    std::string error;
    try {
        ReadReplacementSource(m_cat, "/dev/zero");
    } catch (const Error& e) {
        error = e.what();
    }
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    // A pipe no one writes to is refused the same way, not waited on for ever.
    ASSERT_EQ(::mkfifo(At("pipe").c_str(), 0600), 0);
    error.clear();
    try {
        ReadReplacementSource(m_cat, At("pipe"));
    } catch (const Error& e) {
        error = e.what();
    }
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    // A file that says it holds nothing may hold more, as those of /proc do.
    EXPECT_FALSE(ReadWholeFile("/proc/self/status").empty());

    const std::string longName = At(std::string(250, 'n'));
    ExtractEntry(m_cat, 3, false, longName);
    EXPECT_EQ(ReadWholeFile(longName), Pattern(4096, 3));
}

} // namespace
} // namespace vu2
