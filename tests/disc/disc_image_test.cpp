// Reading disc images: the sample's file tree against libiso9660's reading of
// the same image, and damaged images met with a clear error.
#include "DiscTestSupport.h"

#include "base/Errors.h"
#include "disc/CueSheet.h"
#include "disc/DataTrack.h"
#include "disc/DiscImage.h"
#include "disc/DiscReplace.h"

#include <cdio/bytesex.h>
#include <cdio/iso9660.h>

#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vu2::test {
namespace {

using DiscImageRead = DiscFolder;

// Every entry DiscImage lists is looked up in libiso9660 by its path and must agree on start
// sector, size, folder flag and the XA Form 2 bit; the sample's files are then read through
// DiscImage itself.
TEST_F(DiscImageRead, SampleTreeAgreesWithLibiso9660)
{
    MakeSamples();
    DiscImage image(Path("PS1_SAMPLE.cue"));
    EXPECT_EQ(image.Track().FollowedBy, "") << "the audio track lies in a file of its own";

    // The library finds the raw sectors' layout by itself.
    iso9660_t* iso = iso9660_open_fuzzy(Path("PS1_SAMPLE.bin").c_str(), 20);
    ASSERT_NE(iso, nullptr);
    int files = 0;
    for (const DiscEntry& e : image.Entries()) {
        // Files are looked up with the ";1" version suffix that ISO 9660 file identifiers carry;
        // folders have none.
        iso9660_stat_t* st = iso9660_ifs_stat(iso, (e.Path + (e.Directory ? "" : ";1")).c_str());
        ASSERT_NE(st, nullptr) << e.Path;
        EXPECT_EQ(static_cast<uint32_t>(st->lsn), e.Sector) << e.Path;
        EXPECT_EQ(st->size, e.Size) << e.Path;
        EXPECT_EQ(st->type == iso9660_stat_s::_STAT_DIR, e.Directory) << e.Path;
        // The XA attribute word is stored big-endian, so it is swapped before its Form 2 bit is
        // compared with DiscImage's Form.
        EXPECT_EQ((uint16_from_be(st->xa.attributes) & XA_ATTR_MODE2FORM2) != 0, e.Form == 2) << e.Path;
        iso9660_stat_free(st);
        files += e.Directory ? 0 : 1;
    }
    // Folders are left out of the count, so the sample must hold exactly four files.
    EXPECT_EQ(files, 4);
    iso9660_close(iso);

    // Looked up in lower case with a version suffix, while the stream below is looked up in upper
    // case without one, so Find must resolve both spellings.
    const Bytes archive = image.ReadFile(image.Find("/data/ps1_sample.dat;1"));
    EXPECT_EQ(archive, ReadWholeFile(Path("PS1_SAMPLE.DAT")));
    const DiscEntry& stream = image.Find("/DATA/MOVIE.STR");
    EXPECT_EQ(stream.Form, 2);
    // A Form 2 file extracts as kForm2ExtractBytes per sector, not 2048, so the stream's 8 sectors
    // give 8 * kForm2ExtractBytes bytes.
    EXPECT_EQ(image.ReadFile(stream).size(), 8 * kForm2ExtractBytes);
}

// Damaged images of every kind the reader takes: each gets an error that
// says what is wrong, none a crash.
TEST_F(DiscImageRead, DamagedImagesGetClearErrors)
{
    MakeSamples();
    const Bytes good = ReadWholeFile(Path("PS1_SAMPLE.bin"));
    auto patched = [&good](const std::function<void(Bytes&)>& change) {
        Bytes b = good;
        change(b);
        return b;
    };
    // Offset 24 is 12 sync, 4 header and 8 subheader bytes, so `at` indexes the 2048 user bytes of
    // a Mode 2 Form 1 sector.
    auto user = [](Bytes& b, size_t sector, size_t at) -> uint8_t& { return b[sector * 2352 + 24 + at]; };
    // The same file system in 2048-byte sectors; it keeps the default ".bin" name, so the reader
    // has to notice the sizes disagree.
    Bytes cooked(good.size() / 2352 * 2048);
    for (size_t s = 0; s < good.size() / 2352; ++s)
        std::memcpy(cooked.data() + s * 2048, good.data() + s * 2352 + 24, 2048);
    // Extension defaults to ".bin"; only the first case is written as ".iso".
    const struct {
        const char* Name;
        Bytes Image;
        const char* Says;
        const char* Extension = ".bin";
    } cases[] = {
        {"raw sectors named as 2048-byte ones", good, "is this a raw 2352-byte image?", ".iso"},
        {"2048-byte sectors named as raw ones", cooked, "is this an image of 2048-byte sectors?"},
        {"empty", {}, "volume descriptors have no end"},
        {"cut before the root", Bytes(good.begin(), good.begin() + 20 * 2352), "past the end of the track"},
        {"no descriptor", patched([&](Bytes& b) { user(b, 16, 1) = 'X'; }), "no volume descriptor"},
        {"volume sizes disagree", patched([&](Bytes& b) { user(b, 16, 84) ^= 1; }), "byte orders"},
        {"record cut short", patched([&](Bytes& b) { user(b, 20, 0) = 20; }), "cut short"},
        {"name past its record", patched([&](Bytes& b) { user(b, 20, 32) = 200; }), "runs past"},
        {"folder listed in itself", patched([&](Bytes& b) {
             // The DATA folder's record (third in the root) names the root's sector.
             const size_t third = user(b, 20, 0) + user(b, 20, user(b, 20, 0));
             // Bytes 2 and 9 are the low bytes of the extent's little- and big-endian copies, so
             // both orders now point at sector 20, the root holding this record.
             user(b, 20, third + 2) = 20;
             user(b, 20, third + 9) = 20;
         }),
            "listed twice"},
    };
    for (const auto& c : cases) {
        // Each case gets its own file, named after it, with the extension that tells the reader
        // which sector size to expect.
        const std::string path = Path(std::string(c.Name) + c.Extension);
        {
            FileStream f(path, FileStream::Mode::Create);
            f.WriteBuffer(c.Image);
        }
        try {
            // The constructor alone must throw; getting past it is a failure.
            DiscImage image(path);
            ADD_FAILURE() << c.Name << ": read without an error";
        } catch (const Error& e) {
            // The message is matched as a substring, so it may carry more context around the
            // expected words.
            EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << c.Name << ": " << e.what();
        }
    }
}

// A pipe or a device named as an image is refused before it is read (a pipe
// would be waited on); the pipe here holds zeros, so a reader that opened it
// would fail otherwise, not wait.
TEST_F(DiscImageRead, PipesAndDevicesAreRefusedBeforeTheyAreRead)
{
    const std::string fifo = Path("pipe.iso");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened read-write and nonblocking so the open returns at once; the descriptor stays open
    // until the end, so the zeros stay in the pipe.
    const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const Bytes zeros(65536, 0);
    [[maybe_unused]] const ssize_t n = ::write(fd, zeros.data(), zeros.size());
    // A link to a device, reached both directly and through the sheet that names it as its track
    // file, so the refusal must also cover files a sheet names.
    fs::create_symlink("/dev/zero", Path("device.bin"));
    for (const std::string& path : {fifo, Path("device.bin"), Path("sheet.cue")}) {
        // The sheet is written on its own turn of the loop, just before it is opened.
        if (path == Path("sheet.cue")) {
            FileStream sheet(path, FileStream::Mode::Create);
            const std::string text = "FILE \"device.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
            sheet.WriteBuffer(text.data(), text.size());
        }
        try {
            DiscImage image(path);
            ADD_FAILURE() << path << ": read";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
        }
    }
    ::close(fd);
}

// A damaged Joliet tree: the files are read by the primary tree, the damage
// is named, and nothing is rewritten (the Joliet names would stay behind).
TEST_F(DiscImageRead, DamagedJolietTreeFallsBackToThePrimaryTree)
{
    if (!HaveTool("genisoimage"))
        GTEST_SKIP() << "genisoimage is not installed";
    fs::create_directories(m_dir / "tree");
    {
        FileStream f((m_dir / "tree" / "GAME.DAT").string(), FileStream::Mode::Create);
        f.WriteBuffer(std::string(5000, 'g').data(), 5000);
    }
    const std::string iso = Path("J.iso");
    ASSERT_EQ(Shell("genisoimage -quiet -J -o " + Quoted(iso) + " " + Quoted((m_dir / "tree").string())).first, 0);
    Bytes image = ReadWholeFile(iso);
    // Sector 17 holds the second volume descriptor; type 2 marks the supplementary one genisoimage
    // writes for Joliet.
    ASSERT_EQ(image[17 * 2048], 2) << "the Joliet descriptor";
    // Its root folder's record says the folder lies far past the end.
    uint8_t* root = image.data() + 17 * 2048 + 156;
    const uint32_t far = 0x00FFFFFF;
    // Writes the extent in both byte orders, little-endian at bytes 2 to 5 and big-endian at 6 to
    // 9, so the two copies agree and only the distance is wrong.
    for (int b = 0; b < 4; ++b) {
        root[2 + b] = static_cast<uint8_t>(far >> (8 * b));
        root[9 - b] = static_cast<uint8_t>(far >> (8 * b));
    }
    {
        FileStream f(iso, FileStream::Mode::Create);
        f.WriteBuffer(image);
    }
    // Opening still succeeds; the damage is reported through DamagedTree rather than thrown.
    DiscImage disc(iso);
    EXPECT_NE(disc.Volume().DamagedTree.find("Joliet"), std::string::npos) << disc.Volume().DamagedTree;
    EXPECT_EQ(disc.ReadFile(disc.Find("/GAME.DAT")), Bytes(5000, 'g'));
    try {
        ReplaceDiscFile(iso, "/GAME.DAT", Bytes(10, 1), {});
        ADD_FAILURE() << "rewritten";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("the Joliet tree"), std::string::npos) << e.what();
    }
    // The refused write leaves the damaged image byte for byte as it was written above.
    EXPECT_EQ(ReadWholeFile(iso), image);
}

// Each sheet must be refused with words naming its fault; "00:61:00" fails because seconds run
// only to 59.
TEST(CueSheet, SheetsTheReaderRefuses)
{
    const struct {
        const char* Sheet;
        const char* Says;
    } cases[] = {
        {"", "names no track"},
        {"TRACK 01 MODE2/2352\n", "before any FILE"},
        {"FILE \"a.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:61:00\n", "mm:ss:ff"},
        {"FILE \"a.bin\" BINARY\nTRACK 01 MODE2/2352\n", "no INDEX 01"},
        {"FILE \"a.bin\" BINARY\nINDEX 01 00:00:00\n", "before any TRACK"},
    };
    for (const auto& c : cases) {
        try {
            ParseCueSheet(c.Sheet);
            ADD_FAILURE() << c.Sheet;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << e.what();
        }
    }
    try {
        // Track 2 starts at 00:02:00, before track 1's 00:10:00; every file is claimed to be 100
        // MiB, so only the order can cause the error.
        DataTrackOfSheet(ParseCueSheet("FILE \"a.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:10:00\n"
                                       "TRACK 02 AUDIO\nINDEX 01 00:02:00\n"),
            "folder", [](const std::string&) { return int64_t{100} * 1024 * 1024; });
        ADD_FAILURE() << "tracks out of order";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("out of order"), std::string::npos) << e.what();
    }
    const auto tracks
        = ParseCueSheet("FILE \"My Game.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n"
                        "  TRACK 02 AUDIO\r\n    INDEX 00 01:00:00\r\n    INDEX 01 01:02:00\r\n");
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].File, "My Game.bin");
    EXPECT_EQ(tracks[1].Mode, TrackMode::Audio);
    EXPECT_EQ(tracks[1].Index0, 60 * 75);
    EXPECT_EQ(tracks[1].Index1, 62 * 75);
}

} // namespace
} // namespace vu2::test
