// Writes through the real file layer, on every path a user's file can be
// reached by: links of both kinds, the loaded file under another name, files
// the user may not write. Each case checks every file of the folder afterwards,
// so a stray temporary file or an unexpected backup shows too.
#include "archive/ArchiveSession.h"
#include "archive/Backup.h"
#include "archive/EntryReplace.h"
#include "base/Errors.h"
#include "base/FileFaults.h"
#include "base/ReplacementFile.h"
#include "base/TemporaryFiles.h"
#include "document/ScanDat.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vu2 {
namespace {

using test::ArchiveBuilder;
using test::Pattern;

ArchiveBuilder Sample()
{
    ArchiveBuilder b;
    b.Add(1, Pattern(3000, 1), {320, 0, 64, 256})
        .AddCompressed(5, Pattern(5000, 2), {0, 0x5E, 0, 0})
        .Add(0, Pattern(4096, 3));
    return b;
}

const Bytes kOriginal = Sample().Build();
const Bytes kNewEntry = Pattern(5000, 77);
const Bytes kOldTarget = Pattern(10, 9);

Bytes Changed()
{
    ArchiveBuilder b = Sample();
    b.At(1).Data = kNewEntry;
    return b.Build();
}

class WriteSafety : public testing::Test {
public: // the cases' steps reach in through a reference to the fixture
    void SetUp() override
    {
        m_folder.Clear(); // the table of cases starts each case afresh
        fs::create_directory(m_dir / "real");
        Write("real/G.DAT", kOriginal);
    }
    void TearDown() override { m_cat.DatFile.reset(); }

    std::string At(const std::string& name) const { return (m_dir / name).string(); }
    void Write(const std::string& name, const Bytes& bytes)
    {
        FileStream f(At(name), FileStream::Mode::Create);
        f.WriteBuffer(bytes);
    }
    void Load(const std::string& name)
    {
        OpenDatFile(m_cat, At(name));
        ScanDat(*m_cat.DatFile, 1, 0, m_cat, m_view);
    }
    void Replace(const BackupOptions& backup) { ReplaceFileDat(m_cat, 1, kNewEntry, 320, 0, 64, 256, backup); }

    // Every file below the folder: its bytes, or "-> target" for a symbolic link.
    std::map<std::string, std::string> Listing() const
    {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(m_dir)) {
            const std::string name = e.path().lexically_relative(m_dir).string();
            if (e.is_symlink())
                out[name] = "-> " + fs::read_symlink(e.path()).string();
            else if (e.is_regular_file()) {
                const Bytes b = ReadWholeFile(e.path().string());
                out[name] = std::string(b.begin(), b.end());
            }
        }
        return out;
    }

    test::TempFolder m_folder{"vu2-safety"};
    fs::path m_dir = m_folder.Path();
    Catalogue m_cat;
    ScanView m_view;
};

std::string Text(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

TEST_F(WriteSafety, EveryPathToAUsersFile)
{
    const BackupOptions first{true, false, {}};
    const std::string original = Text(kOriginal);
    const struct {
        const char* name;
        std::function<void(WriteSafety&)> arrange;
        std::function<void(WriteSafety&)> act;
        const char* says; // nullptr: the command succeeds
        std::map<std::string, std::string> after;
    } cases[] = {
        {"extract onto the loaded file", [](WriteSafety& t) { t.Load("real/G.DAT"); },
            [](WriteSafety& t) { ExtractEntry(t.m_cat, 1, false, t.At("real/G.DAT")); },
            "It is the file this command reads", {{"real/G.DAT", original}}},
        {"decoded extract onto the loaded file", [](WriteSafety& t) { t.Load("real/G.DAT"); },
            [](WriteSafety& t) { ExtractEntry(t.m_cat, 2, true, t.At("real/G.DAT")); },
            "It is the file this command reads", {{"real/G.DAT", original}}},
        {"extract onto a symbolic link to the loaded file",
            [](WriteSafety& t) {
                fs::create_symlink("real/G.DAT", t.m_dir / "L.DAT");
                t.Load("real/G.DAT");
            },
            [](WriteSafety& t) { ExtractEntry(t.m_cat, 1, false, t.At("L.DAT")); }, "It is the file this command reads",
            {{"real/G.DAT", original}, {"L.DAT", "-> real/G.DAT"}}},
        {"extract onto a hard link to the loaded file",
            [](WriteSafety& t) {
                fs::create_hard_link(t.m_dir / "real/G.DAT", t.m_dir / "H.DAT");
                t.Load("real/G.DAT");
            },
            [](WriteSafety& t) { ExtractEntry(t.m_cat, 1, false, t.At("H.DAT")); }, "It is the file this command reads",
            {{"real/G.DAT", original}, {"H.DAT", original}}},
        {"extract onto a read-only file",
            [](WriteSafety& t) {
                t.Write("out.bin", kOldTarget);
                fs::permissions(t.m_dir / "out.bin", fs::perms::owner_read | fs::perms::group_read);
                t.Load("real/G.DAT");
            },
            [](WriteSafety& t) { ExtractEntry(t.m_cat, 1, false, t.At("out.bin")); }, "Permission denied",
            {{"real/G.DAT", original}, {"out.bin", Text(kOldTarget)}}},
        {"replace through a symbolic link",
            [](WriteSafety& t) {
                fs::create_symlink("real/G.DAT", t.m_dir / "L.DAT");
                t.Load("L.DAT");
            },
            [&first](WriteSafety& t) { t.Replace(first); }, nullptr,
            {{"real/G.DAT", Text(Changed())}, {"real/G.DAT.bak", original}, {"L.DAT", "-> real/G.DAT"}}},
        {"replace through a chain of links",
            [](WriteSafety& t) {
                fs::create_symlink("real", t.m_dir / "game");
                fs::create_symlink("game/G.DAT", t.m_dir / "L.DAT");
                t.Load("L.DAT");
            },
            [&first](WriteSafety& t) { t.Replace(first); }, nullptr,
            {{"real/G.DAT", Text(Changed())}, {"real/G.DAT.bak", original}, {"L.DAT", "-> game/G.DAT"},
                {"game", "-> real"}}},
        {"replace a file with two hard links",
            [](WriteSafety& t) {
                fs::create_hard_link(t.m_dir / "real/G.DAT", t.m_dir / "H.DAT");
                t.Load("real/G.DAT");
            },
            [&first](WriteSafety& t) { t.Replace(first); }, "has 2 names (hard links)",
            {{"real/G.DAT", original}, {"H.DAT", original}}},
        {"replace a file marked read-only",
            [](WriteSafety& t) {
                fs::permissions(t.m_dir / "real/G.DAT", fs::perms::owner_read | fs::perms::others_read);
                t.Load("real/G.DAT");
                EXPECT_TRUE(t.m_cat.ReadOnly);
            },
            [&first](WriteSafety& t) { t.Replace(first); }, "is open read-only", {{"real/G.DAT", original}}},
        {"replace through a link whose \"..\" is reached through a linked folder",
            [](WriteSafety& t) {
                // The game is deep/real/G.DAT; another G.DAT lies where "dl/.." would lead as text.
                fs::create_directories(t.m_dir / "deep/real");
                fs::create_directories(t.m_dir / "deep/sub");
                fs::rename(t.m_dir / "real/G.DAT", t.m_dir / "deep/real/G.DAT");
                t.Write("real/G.DAT", kOldTarget);
                fs::create_symlink("../real/G.DAT", t.m_dir / "deep/sub/G.DAT");
                fs::create_symlink("deep/sub", t.m_dir / "dl");
                t.Load("dl/G.DAT");
            },
            [&first](WriteSafety& t) { t.Replace(first); }, nullptr,
            {{"deep/real/G.DAT", Text(Changed())}, {"deep/real/G.DAT.bak", original},
                {"deep/sub/G.DAT", "-> ../real/G.DAT"}, {"dl", "-> deep/sub"}, {"real/G.DAT", Text(kOldTarget)}}},
        {"extract onto a named pipe",
            [](WriteSafety& t) {
                ASSERT_EQ(::mkfifo(t.At("pipe").c_str(), 0644), 0);
                t.Load("real/G.DAT");
            },
            [](WriteSafety& t) { ExtractEntry(t.m_cat, 1, false, t.At("pipe")); }, "It is a named pipe",
            {{"real/G.DAT", original}}},
        {"extract onto a name that is a link to a device",
            [](WriteSafety& t) {
                fs::create_symlink("/dev/null", t.m_dir / "null");
                t.Load("real/G.DAT");
            },
            [](WriteSafety& t) { ExtractEntry(t.m_cat, 1, false, t.At("null")); }, "It is a device",
            {{"real/G.DAT", original}, {"null", "-> /dev/null"}}},
        {"extract to a file named \"-\"", [](WriteSafety& t) { t.Load("real/G.DAT"); },
            [](WriteSafety& t) { ExtractEntry(t.m_cat, 3, false, t.At("-")); }, nullptr,
            {{"real/G.DAT", original}, {"-", Text(Pattern(4096, 3))}}},
        {"backup name that is a link to another file",
            [](WriteSafety& t) {
                t.Write("victim.txt", kOldTarget);
                fs::create_symlink("../victim.txt", t.m_dir / "real/G.DAT.bak");
                t.Load("real/G.DAT");
            },
            [](WriteSafety& t) {
                t.Replace(BackupOptions{true, true, {}});
            },
            "a backup is never written through a link",
            {{"real/G.DAT", original}, {"real/G.DAT.bak", "-> ../victim.txt"}, {"victim.txt", Text(kOldTarget)}}},
        {"backup name that is a dangling link",
            [](WriteSafety& t) {
                fs::create_symlink("nowhere.bin", t.m_dir / "real/G.DAT.bak");
                t.Load("real/G.DAT");
            },
            [&first](WriteSafety& t) { t.Replace(first); }, "a backup is never written through a link",
            {{"real/G.DAT", original}, {"real/G.DAT.bak", "-> nowhere.bin"}}},
        {"backup name that is a link to the game itself",
            [](WriteSafety& t) {
                fs::create_symlink("G.DAT", t.m_dir / "real/G.DAT.bak");
                t.Load("real/G.DAT");
            },
            [](WriteSafety& t) {
                t.Replace(BackupOptions{true, true, {}});
            },
            "a backup is never written through a link", {{"real/G.DAT", original}, {"real/G.DAT.bak", "-> G.DAT"}}},
        {"backup name that is a folder",
            [](WriteSafety& t) {
                fs::create_directory(t.m_dir / "real/G.DAT.bak");
                t.Write("real/G.DAT.bak/keep", kOldTarget);
                t.Load("real/G.DAT");
            },
            [&first](WriteSafety& t) { t.Replace(first); }, "It is a folder",
            {{"real/G.DAT", original}, {"real/G.DAT.bak/keep", Text(kOldTarget)}}},
        {"a failed rename removes the backup it made", [](WriteSafety& t) { t.Load("real/G.DAT"); },
            [&first](WriteSafety& t) {
                const std::string game = t.At("real/G.DAT");
                SetFaultHook([game](FileOp op, const std::string& path) {
                    return op == FileOp::Rename && path == game ? EPERM : 0;
                });
                struct Unhook {
                    ~Unhook() { SetFaultHook({}); }
                } unhook;
                t.Replace(first);
            },
            std::strerror(EPERM), {{"real/G.DAT", original}}},
        {"replace from the loaded file under another name",
            [](WriteSafety& t) {
                fs::create_symlink("real/G.DAT", t.m_dir / "L.DAT");
                t.Load("real/G.DAT");
            },
            [](WriteSafety& t) { ReadReplacementSource(t.m_cat, t.At("L.DAT")); }, "is the loaded file itself",
            {{"real/G.DAT", original}, {"L.DAT", "-> real/G.DAT"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.arrange(*this);
        std::string error;
        try {
            c.act(*this);
        } catch (const Error& e) {
            error = e.what();
        }
        if (c.says) {
            EXPECT_NE(error.find(c.says), std::string::npos) << "error: " << error;
            // The platform's form: what could not be written, then why.
            if (error.starts_with("Cannot create file")) {
                EXPECT_NE(error.find(m_dir.string()), std::string::npos) << error;
            }
        } else {
            EXPECT_EQ(error, "");
        }
        m_cat.DatFile.reset();
        const auto listing = Listing();
        EXPECT_EQ(listing.size(), c.after.size());
        for (const auto& [name, content] : c.after) {
            ASSERT_TRUE(listing.count(name)) << name << " is missing";
            EXPECT_TRUE(listing.at(name) == content) << name << " differs";
        }
    }
}

TEST_F(WriteSafety, TheBackupTakesTheGameFilesMode)
{
    fs::permissions(m_dir / "real/G.DAT", fs::perms::owner_read | fs::perms::owner_write);
    Load("real/G.DAT");
    Replace(BackupOptions{true, false, {}});
    EXPECT_EQ(fs::status(m_dir / "real/G.DAT.bak").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(m_dir / "real/G.DAT").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// Another program that writes the file in place while a rewrite is under way
// (it does not know our lock) keeps its change: the rewrite is refused
// rather than laid over it, and leaves no backup or temporary file.
TEST_F(WriteSafety, AnInPlaceChangeByAnotherProgramIsNotLaidOver)
{
    Load("real/G.DAT");
    Bytes theirs = kOriginal;
    theirs[100] ^= 0xFF;
    const CommitCheck otherProgramWrites = [&](const std::string&) {
        std::fstream f(At("real/G.DAT"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(100);
        f.put(static_cast<char>(theirs[100]));
    };
    try {
        ReplaceFileDat(m_cat, 1, kNewEntry, 320, 0, 64, 256, BackupOptions{true, false, {}}, otherProgramWrites);
        FAIL() << "the rewrite was laid over the other program's change";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("was changed by another program"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Listing(), (std::map<std::string, std::string>{{"real/G.DAT", Text(theirs)}}));
}

// Where the folder allows hard links the backup is the old file itself under
// its new name: nothing copied, its times and every attribute kept, and it
// is the backup's only name once the command is done. A name a killed
// command left as the game file's second one is let go; one the user gave
// it is not.
TEST_F(WriteSafety, TheBackupIsTheOldFileItself)
{
    const fs::path game = m_dir / "real/G.DAT", bak = m_dir / "real/G.DAT.bak";
    Write("real/G.DAT.bak", kOldTarget);
    const auto longAgo = fs::last_write_time(game) - std::chrono::hours(24 * 400);
    fs::last_write_time(game, longAgo);
    const auto before = IdentityOf(game.string());
    Load("real/G.DAT");
    Replace(BackupOptions{true, true, {}});
    EXPECT_EQ(IdentityOf(bak.string()), before);
    EXPECT_EQ(fs::last_write_time(bak), longAgo);
    EXPECT_EQ(fs::hard_link_count(bak), 1u);
    EXPECT_EQ(fs::hard_link_count(game), 1u);
    EXPECT_EQ(Listing(),
        (std::map<std::string, std::string>{{"real/G.DAT", Text(Changed())}, {"real/G.DAT.bak", Text(kOriginal)}}));

    m_cat.DatFile.reset();
    Write("real/G.DAT", kOriginal);
    fs::create_hard_link(game, m_dir / "real/G.DAT.bak.vu2tmp-12345-0");
    Load("real/G.DAT");
    Replace(BackupOptions{true, true, {}});
    EXPECT_EQ(Listing(),
        (std::map<std::string, std::string>{{"real/G.DAT", Text(Changed())}, {"real/G.DAT.bak", Text(kOriginal)}}));

    m_cat.DatFile.reset();
    Write("real/G.DAT", kOriginal);
    fs::create_hard_link(game, m_dir / "real/G-copy.DAT");
    Load("real/G.DAT");
    EXPECT_THROW(Replace(BackupOptions{true, true, {}}), Error);
    EXPECT_EQ(fs::hard_link_count(game), 2u);
}

// A folder's default access list goes to every new file made in it; the
// rewritten file keeps the rights of the old one instead.
TEST_F(WriteSafety, TheFoldersDefaultAccessListIsNotTaken)
{
    const fs::path game = m_dir / "real/G.DAT";
    if (std::system("command -v setfacl >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "setfacl is not installed (package acl)";
    fs::permissions(game, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::string setDefault = "setfacl -d -m u:65534:rw,g::--- '" + (m_dir / "real").string() + "' 2>/dev/null";
    if (std::system(setDefault.c_str()) != 0)
        GTEST_SKIP() << "the file system here has no access lists";
    Load("real/G.DAT");
    Replace(BackupOptions{false, false});
    EXPECT_EQ(ReadWholeFile(game.string()), Changed());
    EXPECT_EQ(::getxattr(game.c_str(), "system.posix_acl_access", nullptr, 0), -1);
    EXPECT_EQ(errno, ENODATA);
    EXPECT_EQ(fs::status(game).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Root may write anywhere, so the read-only folder is tried as an ordinary
// user: in a child process that gives the folder to "nobody" and becomes it.
// Returns what `body` returns, or -1 when the child could not get there.
int AsOrdinaryUser(const fs::path& dir, const std::function<int()>& body)
{
    if (::geteuid() != 0)
        return body();
    const pid_t child = ::fork();
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (::lchown(e.path().c_str(), kNobody, kNobody) != 0)
                ::_exit(120);
        if (::chown(dir.c_str(), kNobody, kNobody) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(121);
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST_F(WriteSafety, ReadOnlyFolderIsBrowsedButNeverWritten)
{
    fs::permissions(m_dir / "real/G.DAT", fs::perms::owner_read | fs::perms::owner_write);
    // Each step that goes wrong has its own code, as the child cannot report through the test.
    const int result = AsOrdinaryUser(m_dir, [this] {
        fs::permissions(m_dir / "real", fs::perms::owner_read | fs::perms::owner_exec);
        Load("real/G.DAT");
        if (!m_cat.ReadOnly || m_cat.DatCount != 3)
            return 1;
        try {
            Replace(BackupOptions{true, false, {}});
            return 2;
        } catch (const Error& e) {
            if (std::string(e.what()).find("\"" + At("real/G.DAT") + "\" is open read-only") == std::string::npos)
                return 3;
        }
        m_cat.DatFile.reset();
        fs::permissions(m_dir / "real", fs::perms::owner_all);
        return ReadWholeFile(At("real/G.DAT")) == kOriginal && !fs::exists(m_dir / "real/G.DAT.bak") ? 0 : 4;
    });
    EXPECT_EQ(result, 0);
}

// A real full disk: a small file system of its own, where root may mount one.
class FullDisk : public testing::Test {
protected:
    void SetUp() override
    {
        if (::mount("vu2-fulldisk", m_dir.c_str(), "tmpfs", 0, "size=128k") != 0)
            GTEST_SKIP() << "no small file system could be mounted here (it needs root): " << std::strerror(errno);
        m_mounted = true;
    }
    void TearDown() override
    {
        m_cat.DatFile.reset();
        if (m_mounted)
            ::umount2(m_dir.c_str(), MNT_DETACH);
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempFolder m_folder{"vu2-fulldisk"};
    fs::path m_dir = m_folder.Path();
    bool m_mounted = false;
    Catalogue m_cat;
    ScanView m_view;
};

TEST_F(FullDisk, AWriteThatDoesNotFitChangesNothing)
{
    const std::string path = (m_dir / "G.DAT").string();
    WriteFileSafely(path, kOriginal);
    OpenDatFile(m_cat, path);
    ScanDat(*m_cat.DatFile, 1, 0, m_cat, m_view);
    const BackupOptions latest{true, true, {}};
    const struct {
        const char* name;
        std::function<void()> act;
    } cases[] = {
        {"a grown entry", [&] { ReplaceFileDat(m_cat, 1, Pattern(200 * 1024, 5), 0, 0, 0, 0, latest); }},
        {"an extraction", [&] { WriteFileSafely((m_dir / "out.bin").string(), Pattern(200 * 1024, 6)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        try {
            c.act();
        } catch (const Error& e) {
            error = e.what();
        }
        EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;
        EXPECT_EQ(ReadWholeFile(path), kOriginal);
        // The backup may have been made; no temporary file stays behind.
        for (const std::string& name : Names())
            EXPECT_TRUE(name == "G.DAT" || name == "G.DAT.bak") << name;
    }
}

// What the signal handler removes of a backup the command made: a stray copy
// or a second name while the game file stands as it was, nothing once it was
// replaced.
TEST(BackupOnSignal, ANewBackupGoesUntilTheGameFileIsReplaced)
{
    const test::TempFolder dir("vu2vu-backup-signal");
    const std::string game = (dir / "G.DAT").string(), bak = game + ".bak";
    const auto names = [&] {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir.Path()))
            out.insert(e.path().filename().string());
        return out;
    };
    for (const bool linked : {true, false}) {
        for (const bool replaced : {false, true}) {
            SCOPED_TRACE(testing::Message() << (linked ? "linked" : "copied") << (replaced ? ", replaced" : ""));
            WriteFileSafely(game, kOriginal);
            BackupStep step(game, BackupOptions{});
            FileStream file(game, FileStream::Mode::OpenRead);
            if (linked)
                step.Make(file);
            else
                step.MakeCopy(file);
            EXPECT_EQ(names().size(), 2u);
            if (replaced) {
                // As the command's own rename does it, past every check of the target.
                WriteFileSafely(game + ".new", kNewEntry);
                fs::rename(game + ".new", game);
                step.Landed();
            }
            RemoveNotedTemporaries();
            const std::set<std::string> left
                = replaced ? std::set<std::string>{"G.DAT", "G.DAT.bak"} : std::set<std::string>{"G.DAT"};
            EXPECT_EQ(names(), left);
            EXPECT_EQ(ReadWholeFile(game), replaced ? kNewEntry : kOriginal);
            if (replaced) {
                EXPECT_EQ(ReadWholeFile(bak), kOriginal);
            }
            fs::remove(bak);
        }
    }
}

// What a signal says once a user's file has its change: that it has, not
// that the write was undone. A working copy in a noted folder is no such file.
TEST(SignalAfterTheRename, SaysTheChangeWasWritten)
{
    const auto said = [](const std::function<void()>& before) {
        int out[2];
        if (::pipe(out) != 0)
            return std::string("no pipe");
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(out[1], 2);
            EndCleanlyOnSignals();
            ForgetReplaced(); // what earlier tests in this process wrote
            before();
            ::raise(SIGTERM);
            ::_exit(0);
        }
        ::close(out[1]);
        std::string text;
        char buffer[512];
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(n));
        ::close(out[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        return (WIFEXITED(status) ? std::to_string(WEXITSTATUS(status)) : std::string("?")) + " " + text;
    };
    EXPECT_EQ(said([] {}), "143 interrupted by a signal; files being written were removed\n");
    EXPECT_EQ(said([] { NoteReplaced("/games/G.DAT"); }),
        "143 interrupted by a signal after \"/games/G.DAT\" was written with its change; files still being written "
        "were removed\n");
    EXPECT_EQ(said([] {
        const TemporaryNote folder("/tmp/vu2vu-disc-p1-1", TemporaryNote::Kind::Folder);
        NoteReplaced("/tmp/vu2vu-disc-p1-1/GAME.DAT");
        ::raise(SIGTERM);
    }),
        "143 interrupted by a signal; files being written were removed\n");
    // Nor is a record the tool keeps for itself, such as a file's history.
    const test::TempFolder dir("vu2-signal");
    const std::string record = (dir.Path() / "index.json").string();
    EXPECT_EQ(said([&] {
        ReplacementOptions own;
        own.UsersFile = false;
        WriteFileSafely(record, Bytes{1, 2, 3}, own);
    }),
        "143 interrupted by a signal; files being written were removed\n");
}

// Working folders left by a killed run are removed by the next one; a
// folder of the user's under the same kind of name is not, and a missing
// folder for temporary files is named with where its name came from.
TEST(WorkingFolders, OnlyAbandonedOnesOfOursAreRemoved)
{
    const test::TempFolder dir("vu2-working");
    const char* before = std::getenv("TMPDIR");
    const std::string saved = before ? before : "";
    ::setenv("TMPDIR", dir.Path().string().c_str(), 1);
    const fs::path abandoned = dir.Path() / "vu2vu-disc-p2147483000-0";
    const fs::path users = dir.Path() / "vu2vu-disc-p2147483000-1";
    for (const auto& [folder, mode] : {std::pair(abandoned, 0700), std::pair(users, 0755)}) {
        fs::create_directory(folder);
        ::chmod(folder.c_str(), static_cast<mode_t>(mode));
        WriteFileSafely((folder / "kept.txt").string(), Bytes{1, 2, 3});
    }
    // A run in another process namespace: its number means nothing here,
    // but it holds its working copy.
    const fs::path live = dir.Path() / "vu2vu-disc-p2147483000-2";
    fs::create_directory(live);
    ::chmod(live.c_str(), 0700);
    WriteFileSafely((live / "GAME.DAT").string(), Bytes{4, 5, 6});
    const std::string mine = [&] {
        const FileStream held((live / "GAME.DAT").string(), FileStream::Mode::OpenReadWrite);
        return NewPrivateFolder();
    }();
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(users / "kept.txt"));
    EXPECT_TRUE(fs::exists(live / "GAME.DAT"));
    fs::remove_all(mine);

    ::setenv("TMPDIR", (dir.Path() / "missing").c_str(), 1);
    try {
        NewPrivateFolder();
        ADD_FAILURE() << "a missing folder was used";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("(named by TMPDIR)"), std::string::npos) << e.what();
    }
    if (before)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

} // namespace
} // namespace vu2
