// Every way the tool writes a user's file, with each file operation failing in
// turn through the file layer's fault seam: the user's files must stay byte for
// byte as they were, no temporary file may be left behind, and the message
// must name the file and the system's reason.
#include "archive/ArchiveSession.h"
#include "archive/EntryReplace.h"
#include "base/Errors.h"
#include "base/FileFaults.h"
#include "base/ReplacementFile.h"
#include "document/LoadedFile.h"
#include "document/ScanDat.h"
#include "images/ImageDisplay.h"
#include "images/PXLWork.h"
#include "images/TimAssembly.h"
#include "settings/IniFile.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/FaultAtCall.h"
#include "tests/support/RewriteAndRead.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace fs = std::filesystem;

namespace vu2 {
namespace {

using test::ArchiveBuilder;
using test::FailAtCall;
using test::Pattern;

// Faults tried and how many of them left a user's file changed, over the
// whole run; printed at the end so the figures can be reported.
struct Tally {
    int tried = 0;
    int changed = 0;
};
Tally& Totals()
{
    static Tally tally;
    return tally;
}

class TallyPrinter : public testing::Environment {
public:
    void TearDown() override
    {
        if (Totals().tried > 0)
            std::printf(
                "fault injection: %d faults tried, %d left a user's file changed\n", Totals().tried, Totals().changed);
    }
};
[[maybe_unused]] testing::Environment* const kTallyPrinter = testing::AddGlobalTestEnvironment(new TallyPrinter);

std::optional<Bytes> Contents(const std::string& path)
{
    std::error_code ec;
    if (!fs::exists(path, ec))
        return std::nullopt;
    return ReadWholeFile(path);
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    FileStream f(path, FileStream::Mode::Create);
    f.WriteBuffer(bytes);
}

const char* OpName(FileOp op)
{
    switch (op) {
    case FileOp::Open:
        return "open";
    case FileOp::Create:
        return "create";
    case FileOp::Read:
        return "read";
    case FileOp::Write:
        return "write";
    case FileOp::Flush:
        return "flush";
    case FileOp::Rename:
        return "rename";
    case FileOp::Remove:
        return "remove";
    case FileOp::Truncate:
        return "truncate";
    case FileOp::Link:
        return "link";
    }
    return "?";
}

// A texture, a raw picture, a palette, a music track and compressed data.
const Bytes& SampleArchive()
{
    static const Bytes bytes = [] {
        ArchiveBuilder b;
        b.Add(1, Pattern(4096, 1), {320, 0, 64, 32})
            .AddCompressed(5, Pattern(kRawPictureBytes, 2), {0, 0x60, 0, 0})
            .Add(2, Pattern(512, 3), {0, 480, 256, 1})
            .Add(4, Pattern(3000, 4))
            .AddCompressed(5, Pattern(5000, 5), {0, 0x5E, 0, 0});
        return b.Build();
    }();
    return bytes;
}

// One way of writing a user's file.
struct WritePath {
    // Puts the files in place and loads what the command works on.
    std::function<void()> SetUp;
    std::function<void()> Act;
    // The files the user has, each with the contents it may have after a
    // failure: as it was, or (a backup the rule renews first) a whole copy.
    std::function<std::map<std::string, std::vector<Bytes>>()> Kept;
    std::vector<FileOp> Ops;
    // The file the message must name.
    std::string Named;
    // "Unable to write to <file>" is the platform's text for an INI file; it
    // has no reason in it.
    bool ReasonInMessage = true;
};

class FaultInjection : public testing::Test {
protected:
    void SetUp() override { m_archive = Path("GAME.DAT"); }

    void TearDown() override
    {
        SetFaultHook({});
        m_cat.DatFile.reset();
        RecordProperty("faults_tried", m_tally.tried);
        RecordProperty("files_changed", m_tally.changed);
        Totals().tried += m_tally.tried;
        Totals().changed += m_tally.changed;
    }

    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

    std::set<std::string> Folder() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(m_dir))
            names.insert(e.path().filename().string());
        return names;
    }

    // The sample archive loaded as the window loads it, and `out` holding
    // what the user had there before.
    void LoadArchive(const std::string& out)
    {
        m_cat.DatFile.reset();
        WriteFile(m_archive, SampleArchive());
        WriteFile(out, Pattern(100, 77));
        OpenDatFile(m_cat, m_archive);
        ScanDat(*m_cat.DatFile, 1, 0, m_cat, m_view);
    }

    // A write to `out` from the loaded archive: the archive and `out` stay as they were.
    WritePath ArchiveToFile(const std::string& out, std::function<void()> act)
    {
        WritePath p;
        p.SetUp = [this, out] { LoadArchive(out); };
        p.Act = std::move(act);
        p.Kept = [this, out] {
            return std::map<std::string, std::vector<Bytes>>{{m_archive, {SampleArchive()}}, {out, {Pattern(100, 77)}}};
        };
        p.Ops = {FileOp::Read, FileOp::Create, FileOp::Write, FileOp::Flush, FileOp::Rename};
        p.Named = out;
        return p;
    }

    // A rewrite of the sample archive, loaded beside an old backup that the
    // rule renews first; the test gives the command (Act).
    WritePath ArchiveRewrite(const Bytes& oldBackup)
    {
        const std::string bak = m_archive + ".bak";
        WritePath p;
        p.SetUp = [this, bak, oldBackup] {
            m_cat.DatFile.reset();
            WriteFile(m_archive, SampleArchive());
            WriteFile(bak, oldBackup);
            OpenDatFile(m_cat, m_archive);
            ScanDat(*m_cat.DatFile, 1, 0, m_cat, m_view);
        };
        p.Kept = [this, bak, oldBackup] {
            return std::map<std::string, std::vector<Bytes>>{
                {m_archive, {SampleArchive()}}, {bak, {oldBackup, SampleArchive()}}};
        };
        p.Ops = {FileOp::Read, FileOp::Create, FileOp::Write, FileOp::Flush, FileOp::Rename};
        p.Named = m_archive;
        return p;
    }

    // Every planned fault in turn: operation `op` failing at its n-th call
    // with `err`, for n = 1, 2, ... until the command gets through untouched.
    // A path that makes a backup is walked twice: with the backup a second
    // name of the old file, and copied, as where the file system has no hard
    // links.
    void EveryFault(const WritePath& path)
    {
        const auto kept = [&] {
            path.SetUp();
            return path.Kept();
        }();
        const bool backs
            = std::any_of(kept.begin(), kept.end(), [](const auto& file) { return file.first.ends_with(".bak"); });
        EveryFault(path, std::nullopt);
        if (backs)
            EveryFault(path, FileOp::Link);
    }

    void EveryFault(const WritePath& path, std::optional<FileOp> refused)
    {
        for (const FileOp op : path.Ops) {
            for (const int err : {ENOSPC, EIO}) {
                for (int nth = 1;; ++nth) {
                    SCOPED_TRACE(testing::Message() << OpName(op) << " failing at call " << nth << " with "
                                                    << std::strerror(err) << (refused ? ", no hard links" : ""));
                    path.SetUp();
                    const auto kept = path.Kept();
                    const auto folder = Folder();
                    std::string error;
                    const bool fired = FailAtCall(
                        op, nth, err,
                        [&] {
                            try {
                                path.Act();
                            } catch (const std::exception& e) {
                                error = e.what();
                            }
                        },
                        refused);
                    if (!fired) {
                        EXPECT_EQ(error, "");
                        EXPECT_GT(nth, 1) << "the command never reaches this operation";
                        break;
                    }
                    ++m_tally.tried;
                    bool changed = false;
                    for (const auto& [file, allowed] : kept) {
                        const std::optional<Bytes> now = Contents(file);
                        const bool ok = now && std::find(allowed.begin(), allowed.end(), *now) != allowed.end();
                        EXPECT_TRUE(ok) << file << " changed";
                        changed = changed || !ok;
                    }
                    m_tally.changed += changed ? 1 : 0;
                    EXPECT_EQ(Folder(), folder) << "a temporary file was left behind";
                    ASSERT_NE(error, "") << "the failure went unreported";
                    // A failed read says "Stream read error", the platform's text, without a file.
                    if (op != FileOp::Read) {
                        EXPECT_NE(error.find(path.Named), std::string::npos) << error;
                        if (path.ReasonInMessage) {
                            EXPECT_NE(error.find(std::strerror(err)), std::string::npos) << error;
                        }
                    }
                }
            }
        }
    }

    test::TempFolder m_folder{"vu2-faults"};
    fs::path m_dir = m_folder.Path();
    std::string m_archive;
    Catalogue m_cat;
    ScanView m_view;
    Tally m_tally;
};

// The archive rewritten with a grown entry, so every later entry moves, and
// the backup rule renewing the old backup first.
TEST_F(FaultInjection, ArchiveRewriteAndBackup)
{
    const Bytes oldBackup = Pattern(777, 7);
    const BackupOptions backup{true, true, {}};
    WritePath p = ArchiveRewrite(oldBackup);
    p.Act = [&] {
        ReplaceFileDat(
            m_cat, 4, Pattern(6000, 8), m_cat.DatP1[4], m_cat.DatP2[4], m_cat.DatP3[4], m_cat.DatP4[4], backup);
    };
    EveryFault(p);

    p.SetUp();
    const Bytes fifth = m_cat.EntryBytes(5);
    p.Act();
    m_cat.DatFile.reset();
    OpenDatFile(m_cat, m_archive);
    ScanDat(*m_cat.DatFile, 1, 0, m_cat, m_view);
    EXPECT_EQ(m_cat.EntryBytes(4), Pattern(6000, 8));
    EXPECT_EQ(m_cat.EntryBytes(5), fifth) << "the entry after it moved whole";
}

// Several entries in one rewrite (a PNG import, a texture with its palette):
// the same guarantees as one entry, one backup.
TEST_F(FaultInjection, SeveralEntriesInOneRewrite)
{
    const std::string bak = m_archive + ".bak";
    const Bytes oldBackup = Pattern(777, 7);
    WritePath p = ArchiveRewrite(oldBackup);
    p.Act = [&] { ReplaceEntries(m_cat, {{4, Pattern(6000, 8), {}}, {2, Pattern(10, 9), {}}}, {true, true, {}}); };
    EveryFault(p);

    p.SetUp();
    const Bytes third = m_cat.EntryBytes(3), fifth = m_cat.EntryBytes(5);
    p.Act();
    EXPECT_EQ(ReadWholeFile(bak), SampleArchive());
    m_cat.DatFile.reset();
    OpenDatFile(m_cat, m_archive);
    ScanDat(*m_cat.DatFile, 1, 0, m_cat, m_view);
    EXPECT_EQ(m_cat.EntryBytes(2), Pattern(10, 9));
    EXPECT_EQ(m_cat.EntryBytes(4), Pattern(6000, 8));
    EXPECT_EQ(m_cat.EntryBytes(3), third);
    EXPECT_EQ(m_cat.EntryBytes(5), fifth);
}

// The commands that change entries through an EntryWriter (a texture with
// its palette, a raw picture from BMP), with the writer the window and the
// command line use: one rewrite, then the file read again. Whatever fails,
// the archive is the old one or the whole new one, never the new picture
// with the old palette.
TEST_F(FaultInjection, EntryCommandsWriteOnce)
{
    const Bytes oldBackup = Pattern(777, 7);
    const BackupOptions backup{true, true, {}};
    const EntryWriter writer = test::WriteAndRead(m_cat, backup, m_view);
    WritePath p = ArchiveRewrite(oldBackup);
    p.SetUp();
    // New pixels and a new colour: both entries change.
    Bytes tim = ReadyTIM(m_cat, 1, 1, kTimFlags8Bit);
    tim[20] ^= 0x1F;
    tim.back() ^= 0x5A;
    const Bytes raw = Pattern(kRawPictureBytes, 8);
    const struct {
        const char* name;
        std::function<void()> act;
    } commands[] = {
        {"texture with its palette", [&] { ReplaceTIM(m_cat, tim, 1, 1, writer); }},
        {"raw picture", [&] { writer(RawImageUpdates(m_cat, 2, raw)); }},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.name);
        p.SetUp();
        command.act();
        const Bytes changed = ReadWholeFile(m_archive);
        ASSERT_NE(changed, SampleArchive());
        p.Act = command.act;
        p.Kept = [&] {
            return std::map<std::string, std::vector<Bytes>>{
                {m_archive, {SampleArchive(), changed}}, {m_archive + ".bak", {oldBackup, SampleArchive()}}};
        };
        // Reading the new file again comes after the rename.
        p.Ops = {FileOp::Open, FileOp::Read, FileOp::Create, FileOp::Write, FileOp::Flush, FileOp::Rename};
        EveryFault(p);
    }
    p.SetUp();
    commands[0].act();
    EXPECT_EQ(ReadyTIM(m_cat, 1, 1, kTimFlags8Bit), tim);
}

TEST_F(FaultInjection, ExtractData)
{
    for (const bool decoded : {false, true}) {
        SCOPED_TRACE(decoded ? "decoded" : "as stored");
        const std::string out = Path("entry.bin");
        const int entry = decoded ? 5 : 1;
        EveryFault(ArchiveToFile(out, [&] { ExtractEntry(m_cat, entry, decoded, out); }));
        ExtractEntry(m_cat, entry, decoded, out);
        EXPECT_EQ(ReadWholeFile(out), decoded ? Pattern(5000, 5) : Pattern(4096, 1));
    }
}

TEST_F(FaultInjection, TimBmpAndMp3Writes)
{
    const std::string tim = Path("texture.tim");
    const auto writeTim = [&] { WriteFileSafely(tim, ReadyTIM(m_cat, 1, 1, kTimFlags8Bit)); };
    EveryFault(ArchiveToFile(tim, writeTim));
    writeTim();
    EXPECT_EQ(ReadWholeFile(tim).size(), 8u + 12 + 512 + 12 + 4096);

    const std::string bmp = Path("picture.bmp");
    const auto writeBmp = [&] { WriteFileSafely(bmp, BitmapToBMP(DecodeImage(m_cat, 2, {}))); };
    EveryFault(ArchiveToFile(bmp, writeBmp));
    writeBmp();
    EXPECT_EQ(BMPToPXL(ReadWholeFile(bmp)), BMPToPXL(BitmapToBMP(DecodeImage(m_cat, 2, {}))));

    const std::string mp3 = Path("track.mp3");
    const auto writeMp3 = [&] { WriteFileSafely(mp3, m_cat.EntryBytes(m_cat.BgmEntry[1])); };
    EveryFault(ArchiveToFile(mp3, writeMp3));
    writeMp3();
    EXPECT_EQ(ReadWholeFile(mp3), Pattern(3000, 4));
}

TEST_F(FaultInjection, BareRawPictureReplacement)
{
    const std::string pxl = Path("PICTURE.PXL");
    const Bytes original = Pattern(kRawPictureBytes, 6);
    const Bytes oldBackup = Pattern(777, 7);
    const Bytes raw = Pattern(kRawPictureBytes, 8);
    // A backup is made every time, so its steps fail too.
    const BackupOptions backup{true, true, {}};

    WritePath p;
    p.SetUp = [&] {
        m_cat.DatFile.reset();
        WriteFile(pxl, original);
        WriteFile(pxl + ".bak", oldBackup);
        OpenDatFile(m_cat, pxl);
        OpenRawPicture(*m_cat.DatFile, m_cat, m_view);
    };
    p.Act = [&] { ReplaceRawPicture(m_cat, raw, backup); };
    p.Kept = [&] {
        return std::map<std::string, std::vector<Bytes>>{{pxl, {original}}, {pxl + ".bak", {oldBackup, original}}};
    };
    p.Ops = {FileOp::Read, FileOp::Create, FileOp::Write, FileOp::Flush, FileOp::Rename};
    p.Named = pxl;
    EveryFault(p);

    // Opening the file again comes after the new one has taken the old one's
    // place: the command reports the failure, and the new picture is whole.
    p.SetUp();
    SetFaultHook([&pxl](FileOp op, const std::string& path) { return op == FileOp::Open && path == pxl ? EACCES : 0; });
    try {
        p.Act();
        ADD_FAILURE() << "the failed open went unreported";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(pxl), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(std::strerror(EACCES)), std::string::npos) << e.what();
    }
    SetFaultHook({});
    EXPECT_EQ(ReadWholeFile(pxl), raw);
    EXPECT_EQ(Folder(), (std::set<std::string>{"PICTURE.PXL", "PICTURE.PXL.bak"}));
}

TEST_F(FaultInjection, SettingsIni)
{
    const std::string ini = Path("Settings.ini");
    const Bytes before = [] {
        const std::string text
            = "; kept as it is\r\n[Option]\r\nBackup=1\r\nDelete Backup=0\r\n[Other]\r\nKey=Value\r\n";
        return Bytes(text.begin(), text.end());
    }();
    WritePath p;
    p.SetUp = [&] { WriteFile(ini, before); };
    p.Act = [&] { IniFile(ini).WriteString("Option", "Delete Backup", "1"); };
    p.Kept = [&] { return std::map<std::string, std::vector<Bytes>>{{ini, {before}}}; };
    p.Ops = {FileOp::Open, FileOp::Read, FileOp::Create, FileOp::Write, FileOp::Flush, FileOp::Rename};
    p.Named = ini;
    p.ReasonInMessage = false;
    EveryFault(p);

    p.Act();
    EXPECT_EQ(IniFile(ini).ReadString("Option", "Delete Backup", ""), "1");
    EXPECT_EQ(IniFile(ini).ReadString("Other", "Key", ""), "Value");
}

} // namespace
} // namespace vu2
