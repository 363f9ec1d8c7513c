// Reading disc images: the sample's file tree against libiso9660's reading of
// the same image, and damaged images met with a clear error.
#include "DiscTestSupport.h"

#include "base/Errors.h"
#include "disc/CueSheet.h"
#include "disc/DiscImage.h"

#include <cdio/bytesex.h>
#include <cdio/iso9660.h>

#include <cstring>
#include <functional>

namespace vu2::test {
namespace {

using DiscImageRead = DiscFolder;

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
        iso9660_stat_t* st = iso9660_ifs_stat(iso, (e.Path + (e.Directory ? "" : ";1")).c_str());
        ASSERT_NE(st, nullptr) << e.Path;
        EXPECT_EQ(static_cast<uint32_t>(st->lsn), e.Sector) << e.Path;
        EXPECT_EQ(st->size, e.Size) << e.Path;
        EXPECT_EQ(st->type == iso9660_stat_s::_STAT_DIR, e.Directory) << e.Path;
        EXPECT_EQ((uint16_from_be(st->xa.attributes) & XA_ATTR_MODE2FORM2) != 0, e.Form == 2) << e.Path;
        iso9660_stat_free(st);
        files += e.Directory ? 0 : 1;
    }
    EXPECT_EQ(files, 4);
    iso9660_close(iso);

    const Bytes archive = image.ReadFile(image.Find("/data/ps1_sample.dat;1"));
    EXPECT_EQ(archive, ReadWholeFile(Path("PS1_SAMPLE.DAT")));
    const DiscEntry& stream = image.Find("/DATA/MOVIE.STR");
    EXPECT_EQ(stream.Form, 2);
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
    auto user = [](Bytes& b, size_t sector, size_t at) -> uint8_t& { return b[sector * 2352 + 24 + at]; };
    const struct {
        const char* Name;
        Bytes Image;
        const char* Says;
    } cases[] = {
        {"empty", {}, "volume descriptors have no end"},
        {"cut before the root", Bytes(good.begin(), good.begin() + 20 * 2352), "past the end of the track"},
        {"no descriptor", patched([&](Bytes& b) { user(b, 16, 1) = 'X'; }), "no volume descriptor"},
        {"volume sizes disagree", patched([&](Bytes& b) { user(b, 16, 84) ^= 1; }), "byte orders"},
        {"record cut short", patched([&](Bytes& b) { user(b, 20, 0) = 20; }), "cut short"},
        {"name past its record", patched([&](Bytes& b) { user(b, 20, 32) = 200; }), "runs past"},
        {"folder listed in itself", patched([&](Bytes& b) {
             // The DATA folder's record (third in the root) names the root's sector.
             const size_t third = user(b, 20, 0) + user(b, 20, user(b, 20, 0));
             user(b, 20, third + 2) = 20;
             user(b, 20, third + 9) = 20;
         }),
            "listed twice"},
    };
    for (const auto& c : cases) {
        const std::string path = Path(std::string(c.Name) + ".bin");
        {
            FileStream f(path, FileStream::Mode::Create);
            f.WriteBuffer(c.Image);
        }
        try {
            DiscImage image(path);
            ADD_FAILURE() << c.Name << ": read without an error";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << c.Name << ": " << e.what();
        }
    }
}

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
