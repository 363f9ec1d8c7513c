// Writing a file back into a disc image, checked with readers we did not
// write: libiso9660, isoinfo and xorriso on an ISO made by genisoimage, and
// the sector codes of the BIN/CUE sample against the definitions in
// EcmaCodes.h.
#include "DiscTestSupport.h"
#include "RawSectors.h"

#include "archive/ArchiveSession.h"
#include "archive/EntryReplace.h"
#include "base/Errors.h"
#include "base/FileFaults.h"
#include "base/ReplacementFile.h"
#include "disc/DiscImage.h"
#include "disc/DiscReplace.h"
#include "disc/ReadBackCheck.h"
#include "disc/SectorCodes.h"
#include "document/DiscMember.h"
#include "document/LoadedFile.h"
#include "tests/support/FaultAtCall.h"
#include "tests/support/SampleData.h"

#include <cdio/iso9660.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

namespace vu2::test {
namespace {

// A file as libiso9660 reads it from a 2048-byte or raw-sector image.
Bytes ReadWithLibiso9660(const std::string& iso, const std::string& path, uint32_t* sector = nullptr)
{
    iso9660_t* image = iso9660_open_fuzzy(iso.c_str(), 20);
    if (!image)
        return {};
    iso9660_stat_t* st = iso9660_ifs_stat(image, (path + ";1").c_str());
    Bytes out;
    if (st) {
        // One block per call: with raw sectors the library reads a run of
        // blocks as if they lay back to back.
        Bytes blocks(SectorsFor(st->size) * size_t{2048});
        bool whole = true;
        for (uint32_t b = 0; b < SectorsFor(st->size); ++b)
            whole = whole && iso9660_iso_seek_read(image, blocks.data() + size_t{b} * 2048, st->lsn + b, 1) == 2048;
        if (whole) {
            blocks.resize(st->size);
            out = std::move(blocks);
        }
        if (sector)
            *sector = static_cast<uint32_t>(st->lsn);
        iso9660_stat_free(st);
    }
    iso9660_close(image);
    return out;
}

// The archive with entry 1 grown by `extra` bytes, by the archive rewrite on
// a file of its own.
Bytes GrownArchive(const std::string& path, size_t extra)
{
    Catalogue cat;
    ScanView view;
    OpenDatFile(cat, path);
    ReadLoadedFile(cat, LoadedKind::Archive, 1, 1, view);
    Bytes data = ReadRange(*cat.DatFile, cat.DatPointer[1], cat.DatSize[1]);
    const Bytes more = RandomBytes(extra, 15);
    data.insert(data.end(), more.begin(), more.end());
    BackupOptions off;
    off.Bak = false;
    ReplaceFileDat(cat, 1, data, cat.DatP1[1], cat.DatP2[1], cat.DatP3[1], cat.DatP4[1], off);
    cat.DatFile.reset();
    return ReadWholeFile(path);
}

class DiscReplace : public DiscFolder {
protected:
    // The sample's data track after a pregap stored in its file, as some
    // rips keep it: the track does not start its file. Returns the sheet.
    std::string MakePregapImage()
    {
        Bytes bin(150 * kRaw, 0);
        const Bytes track = ReadWholeFile(Path("PS1_SAMPLE.bin"));
        bin.insert(bin.end(), track.begin(), track.end());
        WriteFileSafely(Path("PREGAP.bin"), bin);
        const std::string sheet
            = "FILE \"PREGAP.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n";
        WriteFileSafely(Path("PREGAP.cue"), std::span(reinterpret_cast<const uint8_t*>(sheet.data()), sheet.size()));
        return Path("PREGAP.cue");
    }
    void EveryFailureLeavesTheImage(const std::string& cue, const std::string& bin);
};

TEST_F(DiscReplace, GrownArchiveInsideAnIsoReadsBackWithOutsideTools)
{
    if (!HaveTool("genisoimage") || !HaveTool("isoinfo") || !HaveTool("xorriso"))
        GTEST_SKIP() << "genisoimage, isoinfo or xorriso is not installed";
    MakeSamples();
    fs::create_directories(m_dir / "tree" / "DATA");
    fs::copy_file(Path("PS1_SAMPLE.DAT"), m_dir / "tree" / "DATA" / "GAME.DAT");
    fs::copy_file(Path("SAMPLE.TEX"), m_dir / "tree" / "DATA" / "SAMPLE.TEX");
    fs::copy_file(Path("README.txt"), m_dir / "tree" / "README.TXT");
    const std::string iso = Path("GAME.iso");
    // With Joliet names: the second tree's record must follow the file too.
    ASSERT_EQ(Shell("genisoimage -quiet -J -o " + Quoted(iso) + " " + Quoted((m_dir / "tree").string())).first, 0);
    const Bytes before = ReadWholeFile(iso);
    const Bytes oracle = GrownArchive((m_dir / "tree" / "DATA" / "GAME.DAT").string(), 9000);
    uint32_t oldSector = 0;
    const Bytes oldArchive = ReadWithLibiso9660(iso, "/DATA/GAME.DAT", &oldSector);
    ASSERT_FALSE(oldArchive.empty());

    // As `replace GAME.iso:/DATA/GAME.DAT 1 ...` does it.
    std::string warning;
    {
        DiscMember member(*SplitDiscFileName(iso + ":/DATA/GAME.DAT"));
        EXPECT_EQ(GrownArchive(member.WorkingPath(), 9000), oracle);
        BackupOptions backup;
        const auto result = member.PutBack(backup, [&warning](const std::string& text) {
            warning = text;
            return true;
        });
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->Moved);
    }
    EXPECT_NE(warning.find("by sector number"), std::string::npos) << warning;
    EXPECT_EQ(Names(), (std::set<std::string>(Names())));
    EXPECT_TRUE(fs::exists(iso + ".bak"));
    EXPECT_EQ(ReadWholeFile(iso + ".bak"), before);

    uint32_t newSector = 0;
    EXPECT_EQ(ReadWithLibiso9660(iso, "/DATA/GAME.DAT", &newSector), oracle);
    EXPECT_EQ(newSector, before.size() / 2048);
    EXPECT_EQ(ReadWithLibiso9660(iso, "/DATA/SAMPLE.TEX"), ReadWholeFile(Path("SAMPLE.TEX")));
    EXPECT_EQ(ReadWithLibiso9660(iso, "/README.TXT"), ReadWholeFile(Path("README.txt")));
    const Bytes after = ReadWholeFile(iso);
    const size_t old = size_t{oldSector} * 2048;
    EXPECT_TRUE(std::equal(before.begin() + static_cast<std::ptrdiff_t>(old),
        before.begin() + static_cast<std::ptrdiff_t>(old + oldArchive.size()),
        after.begin() + static_cast<std::ptrdiff_t>(old)))
        << "the old sectors stay as they were";

    const auto [listed, listing] = Shell("isoinfo -l -i " + Quoted(iso));
    EXPECT_EQ(listed, 0);
    EXPECT_NE(listing.find(std::to_string(oracle.size())), std::string::npos) << listing;
    const auto [jolietListed, joliet] = Shell("isoinfo -J -l -i " + Quoted(iso));
    EXPECT_EQ(jolietListed, 0);
    EXPECT_NE(joliet.find(std::to_string(oracle.size()) + " "), std::string::npos) << joliet;
    const std::string out = Path("extracted.dat");
    EXPECT_EQ(Shell("xorriso -osirrox on -indev " + Quoted(iso) + " -extract /DATA/GAME.DAT " + Quoted(out)).first, 0);
    EXPECT_EQ(ReadWholeFile(out), oracle);
}

// A MODE1/2352 track: an ISO from genisoimage in raw Mode 1 sectors.
TEST_F(DiscReplace, Mode1TrackSectorsCarryTheirCodes)
{
    if (!HaveTool("genisoimage"))
        GTEST_SKIP() << "genisoimage is not installed";
    fs::create_directories(m_dir / "tree");
    WriteFileSafely((m_dir / "tree" / "GAME.DAT").string(), RandomBytes(5000, 6));
    WriteFileSafely((m_dir / "tree" / "OTHER.DAT").string(), RandomBytes(3000, 7));
    ASSERT_EQ(
        Shell("genisoimage -quiet -o " + Quoted(Path("m1.iso")) + " " + Quoted((m_dir / "tree").string())).first, 0);
    const Bytes iso = ReadWholeFile(Path("m1.iso"));
    Bytes raw(iso.size() / 2048 * kRaw);
    for (size_t s = 0; s < iso.size() / 2048; ++s) {
        uint8_t* sector = raw.data() + s * kRaw;
        WriteSectorHeader(sector, static_cast<uint32_t>(s + 150), 1);
        std::memcpy(sector + 16, iso.data() + s * 2048, 2048);
        SealMode1Sector(sector);
    }
    WriteFileSafely(Path("M1.bin"), raw);
    const std::string sheet = "FILE \"M1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
    WriteFileSafely(Path("M1.cue"), Bytes(sheet.begin(), sheet.end()));
    EXPECT_EQ(CheckRewrittenSectors({}, raw, 1), static_cast<int>(raw.size() / kRaw)) << "the fixture itself";

    const Bytes grown = RandomBytes(9000, 8);
    EXPECT_TRUE(ReplaceDiscFile(Path("M1.cue"), "/GAME.DAT", grown, {}).Moved);
    const Bytes after = ReadWholeFile(Path("M1.bin"));
    EXPECT_EQ(CheckRewrittenSectors(raw, after, 1), static_cast<int>(SectorsFor(grown.size()) + 2));
    EXPECT_EQ(ReadWithLibiso9660(Path("M1.bin"), "/GAME.DAT"), grown);
    EXPECT_EQ(ReadWithLibiso9660(Path("M1.bin"), "/OTHER.DAT"), RandomBytes(3000, 7));
}

TEST_F(DiscReplace, BinCueSectorsCarryTheirCodesAndForm2StaysUntouched)
{
    MakeSamples();
    const std::string cue = Path("PS1_SAMPLE.cue");
    const Bytes before = ReadWholeFile(Path("PS1_SAMPLE.bin"));
    const Bytes audio = ReadWholeFile(Path("PS1_SAMPLE_TRACK2.bin"));
    // The sample's own sectors pass the independent check too.
    EXPECT_EQ(CheckRewrittenSectors({}, Bytes(before.begin(), before.begin() + 107 * kRaw)), 107);

    const DiscEntry tex = DiscImage(cue).Find("/DATA/SAMPLE.TEX");
    const DiscEntry archive = DiscImage(cue).Find("/DATA/PS1_SAMPLE.DAT");
    const Bytes smaller = RandomBytes(40000, 1);
    const Bytes grown = RandomBytes(archive.Size + 5000, 2);
    bool asked = false;
    DiscWriteOptions options;
    options.ConfirmMove = [&asked](const std::string&) { return asked = true; };
    EXPECT_FALSE(ReplaceDiscFile(cue, "/DATA/SAMPLE.TEX", smaller, options).Moved);
    EXPECT_FALSE(asked);
    const DiscReplaceResult moved = ReplaceDiscFile(cue, "/DATA/PS1_SAMPLE.DAT", grown, options);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(moved.Moved);
    EXPECT_EQ(moved.Sector, before.size() / kRaw);

    const Bytes bin = ReadWholeFile(Path("PS1_SAMPLE.bin"));
    ASSERT_EQ(bin.size(), before.size() + SectorsFor(grown.size()) * kRaw);
    // The new file, the shrunk one with the sectors it freed (now zeros), the
    // DATA folder and the volume descriptor.
    EXPECT_EQ(
        CheckRewrittenSectors(before, bin), static_cast<int>(SectorsFor(grown.size()) + SectorsFor(tex.Size) + 2));
    const DiscEntry stream = DiscImage(cue).Find("/DATA/MOVIE.STR");
    const size_t from = stream.Sector * kRaw;
    EXPECT_TRUE(std::equal(before.begin() + static_cast<std::ptrdiff_t>(from),
        before.begin() + static_cast<std::ptrdiff_t>(from + 8 * kRaw),
        bin.begin() + static_cast<std::ptrdiff_t>(from)));
    EXPECT_EQ(ReadWholeFile(Path("PS1_SAMPLE_TRACK2.bin")), audio);

    // The last sector of each file ends the record and the file; the others do not.
    auto submode = [&bin](size_t sector) { return bin[sector * kRaw + 18]; };
    EXPECT_EQ(submode(tex.Sector + SectorsFor(40000) - 1) & 0x81, 0x81);
    EXPECT_EQ(submode(tex.Sector) & 0x81, 0);
    EXPECT_EQ(submode(moved.Sector + SectorsFor(grown.size()) - 1) & 0x81, 0x81);
    EXPECT_EQ(submode(moved.Sector + 1) & 0x81, 0);

    // libiso9660 reads the rewritten image as we wrote it.
    EXPECT_EQ(ReadWithLibiso9660(Path("PS1_SAMPLE.bin"), "/DATA/SAMPLE.TEX"), smaller);
    uint32_t sector = 0;
    EXPECT_EQ(ReadWithLibiso9660(Path("PS1_SAMPLE.bin"), "/DATA/PS1_SAMPLE.DAT", &sector), grown);
    EXPECT_EQ(sector, moved.Sector);
    iso9660_t* iso = iso9660_open_fuzzy(Path("PS1_SAMPLE.bin").c_str(), 20);
    ASSERT_NE(iso, nullptr);
    iso9660_pvd_t pvd;
    ASSERT_TRUE(iso9660_ifs_read_pvd(iso, &pvd));
    EXPECT_EQ(iso9660_get_pvd_space_size(&pvd), bin.size() / kRaw);
    iso9660_close(iso);

    // At the end of the track now, the file grows where it is, with the track,
    // and the sectors it frees by shrinking are its own to grow into again.
    const Bytes larger = RandomBytes(grown.size() + 5000, 9);
    const DiscReplaceResult again = ReplaceDiscFile(cue, "/DATA/PS1_SAMPLE.DAT", larger, options);
    EXPECT_FALSE(again.Moved);
    EXPECT_EQ(again.Sector, moved.Sector);
    const Bytes grownInPlace = ReadWholeFile(Path("PS1_SAMPLE.bin"));
    EXPECT_EQ(grownInPlace.size(), (moved.Sector + SectorsFor(larger.size())) * kRaw);
    EXPECT_EQ(DiscImage(cue).ReadFile(DiscImage(cue).Find("/DATA/PS1_SAMPLE.DAT")), larger);
    ReplaceDiscFile(cue, "/DATA/PS1_SAMPLE.DAT", RandomBytes(100, 10), options);
    EXPECT_FALSE(ReplaceDiscFile(cue, "/DATA/PS1_SAMPLE.DAT", larger, options).Moved);
    EXPECT_TRUE(ReadWholeFile(Path("PS1_SAMPLE.bin")) == grownInPlace);
}

TEST_F(DiscReplace, GrowingRefusedWhenAudioFollowsInTheSameBin)
{
    MakeSamples();
    Bytes one = ReadWholeFile(Path("PS1_SAMPLE.bin"));
    const size_t dataSectors = one.size() / kRaw;
    const Bytes audio = ReadWholeFile(Path("PS1_SAMPLE_TRACK2.bin"));
    one.insert(one.end(), audio.begin(), audio.end());
    WriteFileSafely(Path("ONE.bin"), one);
    const std::string time = "00:" + std::to_string(dataSectors / 75 + 100).substr(1) + ":"
        + std::to_string(dataSectors % 75 + 100).substr(1);
    const std::string sheet = "FILE \"ONE.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                              "  TRACK 02 AUDIO\n    INDEX 01 "
        + time + "\n";
    WriteFileSafely(Path("ONE.cue"), Bytes(sheet.begin(), sheet.end()));
    const std::set<std::string> names = Names();

    const DiscEntry archive = DiscImage(Path("ONE.cue")).Find("/DATA/PS1_SAMPLE.DAT");
    try {
        ReplaceDiscFile(Path("ONE.cue"), "/DATA/PS1_SAMPLE.DAT", RandomBytes(archive.Size + 2049, 3), {});
        ADD_FAILURE() << "grew into the audio track";
    } catch (const Error& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("track 2 (AUDIO) follows the data track"), std::string::npos) << text;
        EXPECT_NE(text.find("at most " + std::to_string(SectorsFor(archive.Size) * 2048) + " bytes"), std::string::npos)
            << text;
    }
    EXPECT_EQ(ReadWholeFile(Path("ONE.bin")), one);
    EXPECT_EQ(Names(), names);
    // Given without its sheet, the .bin shows no tracks; the audio's sectors
    // are no data sectors, and the file does not grow over them either.
    try {
        ReplaceDiscFile(Path("ONE.bin"), "/DATA/PS1_SAMPLE.DAT", RandomBytes(archive.Size + 2049, 3), {});
        ADD_FAILURE() << "grew past the audio of a bare .bin";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("are no data sectors"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadWholeFile(Path("ONE.bin")), one);
    EXPECT_EQ(Names(), names);

    // What still fits is written in place, and the audio stays where it was.
    const Bytes fits = RandomBytes(SectorsFor(archive.Size) * size_t{2048}, 4);
    ReplaceDiscFile(Path("ONE.cue"), "/DATA/PS1_SAMPLE.DAT", fits, {});
    const Bytes after = ReadWholeFile(Path("ONE.bin"));
    ASSERT_EQ(after.size(), one.size());
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), after.end() - static_cast<std::ptrdiff_t>(audio.size())));
    DiscImage image(Path("ONE.cue"));
    EXPECT_EQ(image.ReadFile(image.Find("/DATA/PS1_SAMPLE.DAT")), fits);

    // Once shrunk, it grows back into the sectors it freed (undo does that),
    // and the image is again as it was.
    ReplaceDiscFile(Path("ONE.cue"), "/DATA/PS1_SAMPLE.DAT", RandomBytes(100, 5), {});
    EXPECT_FALSE(ReplaceDiscFile(Path("ONE.cue"), "/DATA/PS1_SAMPLE.DAT", fits, {}).Moved);
    EXPECT_TRUE(ReadWholeFile(Path("ONE.bin")) == after);
}

// A program that writes the image in place, taking no lock, while this one
// reads it: its change is noticed before anything is written, not laid over.
TEST_F(DiscReplace, AnImageChangedInPlaceWhileItIsReadIsNotLaidOver)
{
    MakeSamples();
    const std::string bin = Path("PS1_SAMPLE.bin");
    const DiscEntry tex = DiscImage(Path("PS1_SAMPLE.cue")).Find("/DATA/SAMPLE.TEX");
    Bytes changed = ReadWholeFile(bin);
    changed[tex.Sector * kRaw + 24] ^= 0xFF;
    bool done = false;
    SetFaultHook([&](FileOp op, const std::string& path) {
        // While the file system is read, before the image is held.
        if (op == FileOp::Read && !done && path == bin) {
            done = true;
            FILE* f = std::fopen(bin.c_str(), "r+b");
            std::fseek(f, static_cast<long>(tex.Sector * kRaw + 24), SEEK_SET);
            std::fputc(changed[tex.Sector * kRaw + 24], f);
            std::fclose(f);
        }
        return 0;
    });
    try {
        ReplaceDiscFile(Path("PS1_SAMPLE.cue"), "/DATA/PS1_SAMPLE.DAT", RandomBytes(100, 1), {});
        ADD_FAILURE() << "wrote over another program's change";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("changed by another program"), std::string::npos) << e.what();
    }
    SetFaultHook({});
    EXPECT_TRUE(done);
    EXPECT_TRUE(ReadWholeFile(bin) == changed);
}

TEST_F(DiscReplace, Form2FilesAreNeverRewritten)
{
    MakeSamples();
    const Bytes before = ReadWholeFile(Path("PS1_SAMPLE.bin"));
    EXPECT_THROW(ReplaceDiscFile(Path("PS1_SAMPLE.cue"), "/DATA/MOVIE.STR", Bytes(100, 1), {}), Error);
    EXPECT_THROW(ReplaceDiscFile(Path("PS1_SAMPLE.cue"), "/DATA", Bytes(100, 1), {}), Error);
    EXPECT_EQ(ReadWholeFile(Path("PS1_SAMPLE.bin")), before);
}

// A record that says nothing of the form, or says Form 1, over Form 2
// sectors: the sectors' subheaders decide, so the file lists as Form 2,
// extracts whole and is not rewritten.
TEST_F(DiscReplace, Form2SectorsBehindAForm1RecordAreFoundByTheirSubheaders)
{
    MakeSamples();
    const Bytes sample = ReadWholeFile(Path("PS1_SAMPLE.bin"));
    const DiscEntry movie = DiscImage(Path("PS1_SAMPLE.cue")).Find("/DATA/MOVIE.STR");
    ASSERT_EQ(movie.Form, 2);
    const struct {
        const char* Name;
        void (*Change)(uint8_t* xa);
    } cases[] = {
        {"XA attributes say Form 1", [](uint8_t* xa) { xa[4] = 0x0D; }},
        {"no XA attributes", [](uint8_t* xa) { std::memset(xa, 0, 14); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Bytes bin = sample;
        uint8_t* sector = bin.data() + size_t{movie.Record.Sector} * kRaw;
        uint8_t* record = sector + 24 + movie.Record.Offset;
        c.Change(record + 33 + record[32] + (record[32] % 2 == 0 ? 1 : 0));
        SealForm1Sector(sector);
        WriteFileSafely(Path("PS1_SAMPLE.bin"), bin);

        DiscImage image(Path("PS1_SAMPLE.cue"));
        const DiscEntry& listed = image.Find("/DATA/MOVIE.STR");
        EXPECT_EQ(listed.Form, 2);
        EXPECT_EQ(image.ReadFile(listed).size(), SectorsFor(listed.Size) * kForm2ExtractBytes);
        EXPECT_THROW(ReplaceDiscFile(Path("PS1_SAMPLE.cue"), "/DATA/MOVIE.STR", Bytes(100, 1), {}), Error);
        EXPECT_EQ(ReadWholeFile(Path("PS1_SAMPLE.bin")), bin);
    }
}

// Two commands on files of the same image, each writing back what it took
// out: the second would undo the first. While a file taken out may go back,
// the image file is held against other copies of the tool, and the hold
// follows the image through its rewrite; a loaded game file is held the same
// way. Within one copy a second file may be taken out (the window does so
// before it lets go of the first).
TEST_F(DiscReplace, AFileTakenOutHoldsTheImageAgainstOtherCopies)
{
    MakeSamples();
    const std::string cue = Path("PS1_SAMPLE.cue");
    const std::string bin = Path("PS1_SAMPLE.bin");
    const auto refused = [](const std::function<void()>& open) {
        try {
            open();
        } catch (const Error& e) {
            return std::string(e.what()).find("It is open in another copy of VU2VU") != std::string::npos;
        }
        return false;
    };
    BackupOptions off;
    off.Bak = false;
    Bytes archive = DiscImage(cue).ReadFile(DiscImage(cue).Find("/DATA/PS1_SAMPLE.DAT"));
    archive[100] ^= 0xFF;
    const Bytes tex = RandomBytes(40000, 1);

    // The other copy: takes the archive out, then on each byte from `go`
    // does the next step and answers on `done`.
    int go[2], done[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        char step = 0;
        try {
            DiscMember member(*SplitDiscFileName(cue + ":/DATA/PS1_SAMPLE.DAT"));
            step = 'o';
            (void)!::write(done[1], &step, 1);
            (void)!::read(go[0], &step, 1);
            WriteFileSafely(member.WorkingPath(), archive);
            step = member.PutBack(off, nullptr) ? 'w' : 'n';
            (void)!::write(done[1], &step, 1);
            (void)!::read(go[0], &step, 1);
        } catch (...) {
            step = 'x';
            (void)!::write(done[1], &step, 1);
        }
        ::_exit(0);
    }
    const auto next = [&] {
        char step = 'g';
        if (::write(go[1], &step, 1) != 1 || ::read(done[0], &step, 1) != 1)
            step = '?';
        return step;
    };
    char step = '?';
    ASSERT_EQ(::read(done[0], &step, 1), 1);
    ASSERT_EQ(step, 'o');
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "as taken out" : "after the write back");
        const Bytes image = ReadWholeFile(bin);
        EXPECT_TRUE(refused([&] { DiscMember mine(*SplitDiscFileName(cue + ":/DATA/SAMPLE.TEX")); }));
        EXPECT_TRUE(refused([&] { ReplaceDiscFile(cue, "/DATA/SAMPLE.TEX", tex, {}); }));
        EXPECT_TRUE(refused([&] { ReplaceDiscFileBackedUp(cue, "/DATA/SAMPLE.TEX", tex, off, nullptr); }));
        EXPECT_EQ(ReadWholeFile(bin), image);
        if (round == 0) {
            EXPECT_EQ(next(), 'w');
        }
    }
    char last = 'g';
    EXPECT_EQ(::write(go[1], &last, 1), 1);
    int status = 0;
    ::waitpid(other, &status, 0);
    for (const int fd : {go[0], go[1], done[0], done[1]})
        ::close(fd);

    {
        DiscMember first(*SplitDiscFileName(cue + ":/DATA/SAMPLE.TEX"));
        DiscMember second(*SplitDiscFileName(cue + ":/DATA/PS1_SAMPLE.DAT"));
        WriteFileSafely(first.WorkingPath(), tex);
        ASSERT_TRUE(first.PutBack(off, nullptr));
    }
    DiscImage image(cue);
    EXPECT_EQ(image.ReadFile(image.Find("/DATA/PS1_SAMPLE.DAT")), archive);
    EXPECT_EQ(image.ReadFile(image.Find("/DATA/SAMPLE.TEX")), tex);

    Catalogue first, second;
    OpenDatFile(first, Path("PS1_SAMPLE.DAT"));
    EXPECT_TRUE(refused([&] { OpenDatFile(second, Path("PS1_SAMPLE.DAT")); }));
}

// A data track after a pregap stored in its file: the library reads a file
// system from the start of the file, yet the second reader checks it too.
TEST_F(DiscReplace, ATrackAfterAStoredPregapIsReadBackToo)
{
    MakeSamples();
    const std::string cue = MakePregapImage();

    const Bytes tex = RandomBytes(40000, 1);
    ReplaceDiscFile(cue, "/DATA/SAMPLE.TEX", tex, {});
    DiscImage image(cue);
    ASSERT_EQ(image.Track().StartByte, 150 * kRaw);
    const DiscEntry entry = image.Find("/DATA/SAMPLE.TEX");
    EXPECT_EQ(image.ReadFile(entry), tex);
    const auto folder = std::find_if(
        image.Entries().begin(), image.Entries().end(), [](const DiscEntry& e) { return e.Path == "/DATA"; });
    ASSERT_NE(folder, image.Entries().end());
    EXPECT_NO_THROW(
        CheckReadBack(Path("PREGAP.bin"), image.Track(), {entry.Path, {folder->Sector}, entry.Sector, tex}));
    Bytes other = tex;
    other[5] ^= 1;
    try {
        CheckReadBack(Path("PREGAP.bin"), image.Track(), {entry.Path, {folder->Sector}, entry.Sector, other});
        ADD_FAILURE() << "other bytes were accepted";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("other bytes"), std::string::npos) << e.what();
    }
    const Bytes after = ReadWholeFile(Path("PREGAP.bin"));
    EXPECT_TRUE(std::all_of(after.begin(), after.begin() + 150 * kRaw, [](uint8_t b) { return b == 0; }));
}

// A sheet reached through a link names its files from where it lies: a
// stray copy of the track beside the link is not what the sheet means.
TEST_F(DiscReplace, ASheetThroughALinkRewritesItsOwnTrack)
{
    MakeSamples();
    fs::create_directories(m_dir / "mine");
    const std::string link = (m_dir / "mine" / "link.cue").string();
    fs::create_symlink(Path("PS1_SAMPLE.cue"), link);
    const std::string stray = (m_dir / "mine" / "PS1_SAMPLE.bin").string();
    fs::copy_file(Path("PS1_SAMPLE.bin"), stray);
    const Bytes before = ReadWholeFile(stray);
    const Bytes tex = RandomBytes(40000, 1);
    ReplaceDiscFile(link, "/DATA/SAMPLE.TEX", tex, {});
    EXPECT_EQ(ReadWholeFile(stray), before);
    DiscImage image(Path("PS1_SAMPLE.cue"));
    EXPECT_EQ(image.ReadFile(image.Find("/DATA/SAMPLE.TEX")), tex);
    EXPECT_TRUE(fs::is_symlink(link));
}

// Any single file operation failing (a full disk, a refused rename, a failed
// backup) leaves the image as it was and no temporary file behind; a run
// that succeeds leaves exactly the image a clean run writes.
TEST_F(DiscReplace, ImageChangesOnlyWhenTheCommandSucceeds)
{
    MakeSamples();
    const std::string pregapCue = MakePregapImage();
    for (const auto& [cue, bin] :
        {std::pair(Path("PS1_SAMPLE.cue"), Path("PS1_SAMPLE.bin")), std::pair(pregapCue, Path("PREGAP.bin"))})
        EveryFailureLeavesTheImage(cue, bin);
}

void DiscReplace::EveryFailureLeavesTheImage(const std::string& cue, const std::string& bin)
{
    SCOPED_TRACE(cue);
    const Bytes original = ReadWholeFile(bin);
    const Bytes grown = RandomBytes(130000, 5);
    BackupOptions backup;
    DiscWriteOptions options;
    options.BeforeRename = [&backup, &bin](Stream& image) { CheckBak(image, bin, backup); };
    ReplaceDiscFile(cue, "/DATA/PS1_SAMPLE.DAT", grown, options);
    const Bytes expected = ReadWholeFile(bin);
    const std::set<std::string> names = Names();

    int tried = 0;
    for (const FileOp op : {FileOp::Open, FileOp::Create, FileOp::Read, FileOp::Write, FileOp::Flush, FileOp::Rename,
             FileOp::Remove, FileOp::Truncate}) {
        for (int nth = 1;; ++nth) {
            WriteFileSafely(bin, original);
            fs::remove(bin + ".bak");
            bool failed = false;
            std::string message;
            const bool fired = FailAtCall(op, nth, ENOSPC, [&] {
                try {
                    ReplaceDiscFile(cue, "/DATA/PS1_SAMPLE.DAT", grown, options);
                } catch (const Error& e) {
                    failed = true;
                    message = e.what();
                }
            });
            if (!fired)
                break;
            ++tried;
            SCOPED_TRACE("operation " + std::to_string(static_cast<int>(op)) + ", occurrence " + std::to_string(nth));
            EXPECT_TRUE(failed);
            // The message names the user's files, never a temporary one.
            EXPECT_EQ(message.find(".vu2tmp"), std::string::npos) << message;
            EXPECT_EQ(message.find("vu2vu-disc-p"), std::string::npos) << message;
            EXPECT_EQ(ReadWholeFile(bin), original);
            // Nor is a private folder of the read-back check left behind.
            const std::string mine = "vu2vu-disc-p" + std::to_string(::getpid()) + "-";
            for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
                EXPECT_NE(e.path().filename().string().rfind(mine, 0), 0u) << e.path();
            std::set<std::string> now = Names();
            now.insert(fs::path(bin).filename().string() + ".bak"); // a backup made before the failure may stay
            EXPECT_EQ(now, names);
        }
    }
    EXPECT_GT(tried, 5);
}

} // namespace
} // namespace vu2::test
