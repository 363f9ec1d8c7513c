// Runs the built vu2vu-cli as a script would, against the files make-samples
// writes, and checks its output, the files it writes and its exit status.
// Pictures it writes are read back with Qt and compared with the core's decoder.
#include "base/ByteOrder.h"
#include "images/TIMVTWork.h" // also the Bitmap and its colour words
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/TempFolder.h"

#include <QImage>
#include <QString>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The process's own folder, removed at exit: every test's folder and the
// output of every run lie in it.
fs::path Root()
{
    // A function-local static: the folder is made on the first call and removed when statics are
    // destroyed at exit, so every call returns the same path.
    static const vu2::test::TempFolder root("vu2vu-cli-tests");
    return root.Path();
}

// CTest generates the samples once for all test processes; a run on its own makes its own.
fs::path Samples()
{
    // An empty VU2VU_SAMPLES counts as unset and gives the process's own samples folder.
    const char* shared = std::getenv("VU2VU_SAMPLES");
    return shared && *shared ? fs::path(shared) : Root() / "samples";
}

std::string Quote(const std::string& s)
{
    // Wraps the text in single quotes for /bin/sh and turns each quote inside into '\'' (close,
    // escaped quote, reopen): it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string ReadText(const fs::path& path)
{
    // Reads the file as raw bytes; a file that cannot be opened gives an empty string, since the
    // iterator range is then empty.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const fs::path& path, const std::string& text)
{
    // Binary mode and truncation, so the file holds exactly the text.
    std::ofstream(path, std::ios::binary) << text;
}

const uint8_t* At(const std::string& b, size_t at, size_t size)
{
    // Calls at() on the last byte of the range, so a read past the end throws std::out_of_range
    // instead of running beyond the string, then steps the pointer back to the first byte: for at
    // 8 and size 4 it checks b.at(11) and returns the address of b[8].
    return reinterpret_cast<const uint8_t*>(&b.at(at + size - 1)) - (size - 1);
}
uint32_t U32(const std::string& b, size_t at)
{
    // The little-endian 32-bit value starting at byte at.
    return vu2::LoadLE32(At(b, at, 4));
}
uint16_t U16(const std::string& b, size_t at)
{
    return vu2::LoadLE16(At(b, at, 2));
}

// Code stays -1 when the shell did not exit normally.
struct Result {
    int Code = -1;
    std::string Out, Err;
};

Result RunProgram(const std::string& program, const std::vector<std::string>& args)
{
    // A counter shared by all runs gives each run its own pair of output files in Root.
    static int calls = 0;
    const fs::path out = Root() / ("stdout-" + std::to_string(++calls));
    // Reuses the number just incremented, so the two files of one run share it.
    const fs::path err = Root() / ("stderr-" + std::to_string(calls));
    std::string command = Quote(program);
    for (const auto& a : args)
        command += " " + Quote(a);
    // The shell does the redirection into the two files; std::system waits for the command to end.
    command += " >" + Quote(out.string()) + " 2>" + Quote(err.string());
    const int status = std::system(command.c_str());
    Result r;
    // WEXITSTATUS is read only when the shell exited; otherwise the code is -1.
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.Out = ReadText(out);
    r.Err = ReadText(err);
    // The files are removed so Root keeps only the tests' own folders.
    fs::remove(out);
    fs::remove(err);
    return r;
}

Result RunCli(const std::vector<std::string>& args)
{
    // VU2VU_CLI names the program under test.
    return RunProgram(VU2VU_CLI, args);
}

class SamplesEnvironment : public ::testing::Environment {
public:
    // Runs once before the first test.
    void SetUp() override
    {
        // The history of every file the tests change is kept in the tests' own folder.
        ::setenv("XDG_STATE_HOME", (Root() / "state").c_str(), 1);
        // README.txt is taken as the sign that the samples folder is already made, so a shared
        // folder is not written again.
        if (fs::exists(Samples() / "README.txt"))
            return;
        // MAKE_SAMPLES writes the samples into the folder given; without them no test can run, so
        // a failure stops setup.
        const Result r = RunProgram(MAKE_SAMPLES, {Samples().string()});
        ASSERT_EQ(r.Code, 0) << r.Err;
    }
};

// Registers the environment during static initialisation, before main runs; Google Test owns the
// object, and the pointer only keeps the call.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SamplesEnvironment);

// Each test works on its own copies in its own folder.
class Cli : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Names the folder after suite and test; for a parameterised test the suite name holds a
        // slash, such as Samples/ListSamples, so create_directories makes nested folders.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = Root() / (std::string(info->test_suite_name()) + "." + info->name());
        fs::create_directories(m_dir);
    }

    fs::path Dir() const { return m_dir; }

    // Overwrites an earlier copy, so a test may call it again to get a fresh copy of the sample.
    std::string Copy(const std::string& sample)
    {
        const fs::path to = m_dir / sample;
        fs::copy_file(Samples() / sample, to, fs::copy_options::overwrite_existing);
        return to.string();
    }

    json ListJson(const std::string& file, const std::string& platform = "pc")
    {
        // EXPECT rather than ASSERT, since the helper returns a value; a failed run leaves stdout
        // empty, json::parse then throws, and the test fails.
        const Result r = RunCli({"list", file, "--json", "--platform", platform});
        EXPECT_EQ(r.Code, 0) << r.Err;
        return json::parse(r.Out);
    }

private:
    fs::path m_dir;
};

// The shared sample itself, for commands that only read.
std::string Sample(const std::string& name)
{
    return (Samples() / name).string();
}

using Row = std::vector<std::string>;
using Lines = std::vector<std::string>;

// TypeTexts must equal the set of type cells exactly; the four lists must match the listing's
// lines in order.
struct ListCase {
    const char* File;
    const char* Platform;
    std::set<std::string> TypeTexts; // every one the release knows
    Lines Images, Palettes, Music, Effects;
};

// Gives Google Test the file name to print for a parameter instead of its bytes.
void PrintTo(const ListCase& c, std::ostream* os)
{
    *os << c.File;
}

class ListSamples : public Cli, public ::testing::WithParamInterface<ListCase> { };

TEST_P(ListSamples, JsonHoldsTheGridAndEveryList)
{
    const ListCase& c = GetParam();
    const json j = ListJson(Sample(c.File), c.Platform);
    std::set<std::string> types;
    for (const auto& row : j.at("rows")) {
        // Five cells per row: number, type, pointer, size and information.
        ASSERT_EQ(row.size(), 5u);
        types.insert(row[1].get<std::string>());
    }
    // Rows of unknown type codes leave the type cell empty; that text is dropped before the sets
    // are compared.
    types.erase("");
    EXPECT_EQ(types, c.TypeTexts);
    EXPECT_EQ(j.at("images").get<Lines>(), c.Images);
    EXPECT_EQ(j.at("palettes").get<Lines>(), c.Palettes);
    EXPECT_EQ(j.at("music").get<Lines>(), c.Music);
    EXPECT_EQ(j.at("effects").get<Lines>(), c.Effects);
}

INSTANTIATE_TEST_SUITE_P(Samples, ListSamples,
    ::testing::Values(
        ListCase{"PC_SAMPLE.DAT", "pc",
            {"Data", "TIM Image", "Palette", "Sound Effects", "BGMusic", "Compress Data", "Compress Tim Image",
                "Compress Data 2", "SPE"},
            {"TIM#1|64x128", "TIM#2|64x128", "CTIM#3|64x64", "RAW#4|320x240", "CTIM#5|128x256", "CTIM#6|320x240"},
            {"#1|16x16", "#2|256x1"}, {"Background Music#1"}, {"Sound Effect #1", "Sound Effect #2"}},
        ListCase{"PS1_SAMPLE.DAT", "ps1",
            {"Data", "TIM Image", "Palette", "VAG Header", "VAG Body", "VAG Config", "UNK", "Compress Data",
                "Compress Tim Image"},
            {"TIM#1|64x128", "TIM#2|64x128", "RAW#3|320x240", "CTIM#4|128x256", "CTIM#5|320x240", "CTIM#6|64x64"},
            {"#1|256x1", "#2|16x16"}, {},
            {"VAG #1 (program 0, tone 0)", "VAG #2 (program 0, tone 1)", "VAG #3 (program 0, tone 2)"}},
        ListCase{"MUSIC.DAT", "pc", {"BGMusic", "Sound Effects"}, {}, {},
            {"Background Music#1", "Background Music#2", "Background Music#3"},
            {"Sound Effect #1", "Sound Effect #2", "Sound Effect #3", "Sound Effect #4", "Sound Effect #5",
                "Sound Effect #6"}}),
    [](const auto& param) {
        // Names each instance after the file up to its first dot, such as PC_SAMPLE; substr with
        // npos keeps a name that has no dot whole.
        std::string name = param.param.File;
        return name.substr(0, name.find('.'));
    });

// Checks cells at known positions among the PC sample's 19 rows.
TEST_F(Cli, ListShowsTheGridCellsAsTheWindowDoes)
{
    const json rows = ListJson(Sample("PC_SAMPLE.DAT")).at("rows");
    ASSERT_EQ(rows.size(), 19u);
    // A 16 x 16 palette is 256 colours of two bytes: 512 bytes, 0x0200.
    EXPECT_EQ(rows[1].get<Row>(), (Row{"2", "Palette", "0x1000", "0x0200", "16x16"}));
    // A 4-bit texture of 256x128 pixels: 64 units wide, 16384 bytes, exactly eight sectors.
    EXPECT_EQ(rows[2].get<Row>(), (Row{"3", "TIM Image", "0x1800", "0x4000", "64x128"}));
    // 256 x 1 colours are again 512 bytes.
    EXPECT_EQ(rows[3].get<Row>(), (Row{"4", "Palette", "0x5800", "0x0200", "256x1"}));
    EXPECT_EQ(rows[6][4], "Room Data");
    EXPECT_EQ(rows[7][4], "RAW Image");
    EXPECT_EQ(rows[8][4], "TIM Image");
    EXPECT_EQ(rows[10][1], "Compress Data");
    EXPECT_EQ(rows[10][4], "");
    // An unknown type code shows only its pointer.
    EXPECT_EQ(rows[15][0], "");
    EXPECT_EQ(rows[15][1], "");
    EXPECT_NE(rows[15][2], "");
    EXPECT_EQ(rows[15][3], "");
    // An empty entry takes no sector; one of exactly two sectors leaves no gap.
    EXPECT_EQ(rows[16][3], "0x0000");
    // The empty entry and the one after it share a pointer; 0x1000 is two 2048-byte sectors, so
    // the last entry starts exactly 0x1000 further on.
    EXPECT_EQ(rows[17][2], rows[16][2]);
    EXPECT_EQ(rows[17][3], "0x1000");
    EXPECT_EQ(std::stoul(rows[18][2].get<std::string>(), nullptr, 16),
        std::stoul(rows[17][2].get<std::string>(), nullptr, 16) + 0x1000);
}

TEST_F(Cli, ListWithoutJsonPrintsATableAndTheLists)
{
    const Result r = RunCli({"list", Sample("MUSIC.DAT")});
    ASSERT_EQ(r.Code, 0) << r.Err;
    // Plain text is checked for the column header, a type cell and the last music and effect
    // names.
    EXPECT_NE(r.Out.find("Type File"), std::string::npos);
    EXPECT_NE(r.Out.find("4  Sound Effects"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("Background Music#3"), std::string::npos);
    EXPECT_NE(r.Out.find("Sound Effect #6"), std::string::npos);
}

TEST_F(Cli, ExtractThenReplaceLeavesTheFileAsItWas)
{
    // One copy serves all cases: each replace must restore the original bytes before the next case
    // extracts.
    const std::string file = Copy("PC_SAMPLE.DAT");
    const std::string original = ReadText(file);
    // Entry 9's size cell as listed, needed for the message replace prints when it encodes again.
    const std::string stored9 = ListJson(file).at("rows")[8][3];
    struct Case {
        const char* Entry;
        bool Decoded;
        // 0 skips the size check.
        size_t Size; // of the extracted file, 0: not checked
        std::string Said; // what replace prints
    };
    // A texture; a compressed picture taken out as stored, and decoded (then
    // encoded again on the way back); compressed data taken out decoded.
    for (const Case& c :
        {Case{"5", false, 16384, ""}, Case{"9", false, 0, "entry 9: stored as given: already LZSS-encoded\n"},
            Case{"9", true, 66048, "entry 9: LZSS-encoded: 0x10200 -> " + stored9 + " bytes\n"},
            Case{"12", true, 0, ""}}) {
        SCOPED_TRACE(std::string(c.Entry) + (c.Decoded ? " decoded" : " stored"));
        const std::string out = (Dir() / (std::string("entry") + c.Entry)).string();
        std::vector<std::string> extract = {"extract", file, c.Entry, out};
        if (c.Decoded)
            extract.push_back("--decoded");
        Result r = RunCli(extract);
        ASSERT_EQ(r.Code, 0) << r.Err;
        if (c.Size != 0) {
            EXPECT_EQ(fs::file_size(out), c.Size);
        }
        r = RunCli({"replace", file, c.Entry, out, "--backup", "off"});
        ASSERT_EQ(r.Code, 0) << r.Err;
        if (!c.Said.empty()) {
            EXPECT_EQ(r.Out, c.Said);
        }
        // EXPECT_TRUE on == rather than EXPECT_EQ, so a mismatch does not print two whole files.
        EXPECT_TRUE(ReadText(file) == original);
    }
    // Every replace ran with --backup off, so no backup may exist.
    EXPECT_FALSE(fs::exists(file + ".bak"));
}

// --encode and --as-stored take the choice away from the bytes: stored bytes
// encoded once more decode to themselves, decoded bytes kept are the stored ones.
TEST_F(Cli, ReplaceEncodesOrKeepsTheBytesWhenTold)
{
    // stored gets entry 9 as the file holds it, decoded its decoded bytes.
    const std::string stored = (Dir() / "stored").string(), decoded = (Dir() / "decoded").string();
    ASSERT_EQ(RunCli({"extract", Sample("PC_SAMPLE.DAT"), "9", stored}).Code, 0);
    ASSERT_EQ(RunCli({"extract", Sample("PC_SAMPLE.DAT"), "9", decoded, "--decoded"}).Code, 0);
    struct Case {
        const char* Flag;
        std::string In;
        std::string Said;
        bool DecodeBack;
    };
    for (const Case& c : {Case{"--encode", stored, "entry 9: LZSS-encoded: ", true},
             Case{"--as-stored", decoded, "entry 9: stored as given\n", false}}) {
        SCOPED_TRACE(c.Flag);
        // A fresh copy for each flag.
        const std::string file = Copy("PC_SAMPLE.DAT");
        const Result r = RunCli({"replace", file, "9", c.In, c.Flag, "--backup", "off"});
        ASSERT_EQ(r.Code, 0) << r.Err;
        // rfind from position 0 tests that the output starts with the text.
        EXPECT_EQ(r.Out.rfind(c.Said, 0), 0u) << r.Out;
        const std::string back = (Dir() / "back").string();
        std::vector<std::string> extract = {"extract", file, "9", back};
        if (c.DecodeBack)
            extract.push_back("--decoded");
        ASSERT_EQ(RunCli(extract).Code, 0);
        // With --encode the stored bytes, encoded once more, decode back to themselves; with
        // --as-stored the decoded bytes, written unchanged, come back from a plain extract.
        EXPECT_TRUE(ReadText(back) == ReadText(c.In));
    }
    const Result both = RunCli({"replace", Copy("PC_SAMPLE.DAT"), "9", stored, "--encode", "--as-stored"});
    // The two flags together are a usage error, status 2.
    EXPECT_EQ(both.Code, 2);
}

TEST_F(Cli, ExtractWithoutDecodedSavesTheStoredBytes)
{
    const std::string stored = (Dir() / "stored").string(), decoded = (Dir() / "decoded").string();
    ASSERT_EQ(RunCli({"extract", Sample("PC_SAMPLE.DAT"), "10", stored}).Code, 0);
    ASSERT_EQ(RunCli({"extract", Sample("PC_SAMPLE.DAT"), "10", decoded, "--decoded"}).Code, 0);
    // Without --decoded the stored bytes are written, fewer than the 153600 decoded ones.
    EXPECT_LT(fs::file_size(stored), 153600u);
    EXPECT_EQ(fs::file_size(decoded), 153600u);
}

TEST_F(Cli, ReplaceWithMoreDataMovesTheLaterEntries)
{
    const std::string file = Copy("PC_SAMPLE.DAT");
    const json before = ListJson(file).at("rows");
    const std::string texture = (Dir() / "texture").string(), again = (Dir() / "again").string();
    // Entry 5 is saved first so its bytes can be compared after it has moved.
    ASSERT_EQ(RunCli({"extract", file, "5", texture}).Code, 0);

    // Entry 1 fits one sector now; 3000 bytes need two.
    const std::string bigger = (Dir() / "bigger").string();
    WriteText(bigger, std::string(3000, 'x'));
    const Result r = RunCli({"replace", file, "1", bigger, "--backup", "off"});
    ASSERT_EQ(r.Code, 0) << r.Err;

    const json after = ListJson(file).at("rows");
    ASSERT_EQ(after.size(), before.size());
    // 0x0BB8 is 3000, the new size of entry 1.
    EXPECT_EQ(after[0][3], "0x0BB8");
    // Every later entry moves by exactly one 2048-byte sector, the extra sector entry 1 now needs.
    for (size_t i = 1; i < after.size(); ++i)
        EXPECT_EQ(std::stoul(after[i][2].get<std::string>(), nullptr, 16),
            std::stoul(before[i][2].get<std::string>(), nullptr, 16) + 2048)
            << "entry " << i + 1;
    ASSERT_EQ(RunCli({"extract", file, "5", again}).Code, 0);
    // The moved entry still reads back byte for byte.
    EXPECT_TRUE(ReadText(again) == ReadText(texture));
}

TEST_F(Cli, BackupModes)
{
    // The sample before any change, for comparing a first backup.
    const std::string original = ReadText(Sample("PC_SAMPLE.DAT"));
    const std::string one = (Dir() / "one").string(), two = (Dir() / "two").string();
    WriteText(one, "first change");
    WriteText(two, "second change");

    struct Case {
        const char* Mode;
        bool Backup;
        bool BackupIsOriginal; // else the file as it was before the second change
        bool Noted; // the backup path is announced before the first backup
    };
    // off makes no backup; first makes one at the first change and keeps it; latest makes one at
    // each change, so after two it holds the file between them.
    for (const Case& c :
        {Case{"off", false, false, false}, Case{"first", true, true, true}, Case{"latest", true, false, false}}) {
        SCOPED_TRACE(c.Mode);
        const std::string file = Copy("PC_SAMPLE.DAT");
        // Every case copies to the same path, so the previous case's backup is removed first.
        fs::remove(file + ".bak");
        const Result first = RunCli({"replace", file, "1", one, "--backup", c.Mode});
        ASSERT_EQ(first.Code, 0) << first.Err;
        const std::string between = ReadText(file);
        const Result second = RunCli({"replace", file, "1", two, "--backup", c.Mode});
        ASSERT_EQ(second.Code, 0) << second.Err;

        ASSERT_EQ(fs::exists(file + ".bak"), c.Backup);
        if (c.Backup) {
            EXPECT_TRUE(ReadText(file + ".bak") == (c.BackupIsOriginal ? original : between));
        }
        // Only the first mode names the backup path on stderr, and only at the first change; the
        // second change never mentions a backup.
        EXPECT_EQ(first.Err.find(file + ".bak") != std::string::npos, c.Noted) << first.Err;
        EXPECT_EQ(second.Err.find(".bak"), std::string::npos) << second.Err;
    }
}

TEST_F(Cli, RewritesReachTheGameFileThroughLinksAndRefuseSharedNames)
{
    fs::create_directories(Dir() / "real");
    const fs::path real = Dir() / "real" / "G.DAT", link = Dir() / "L.DAT", hard = Dir() / "H.DAT";
    fs::copy_file(Samples() / "PC_SAMPLE.DAT", real);
    const std::string original = ReadText(real);
    // A relative link target, resolved from the link's folder.
    fs::create_symlink("real/G.DAT", link);
    const std::string in = (Dir() / "in.bin").string();
    WriteText(in, "new entry");

    // Without --backup a backup is made, and it lies beside the real file, not beside the link.
    const Result viaLink = RunCli({"replace", link.string(), "19", in});
    ASSERT_EQ(viaLink.Code, 0) << viaLink.Err;
    // The write goes through the link: the link stays a link and the real file changes.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(ReadText(real) != original);
    EXPECT_TRUE(ReadText(real.string() + ".bak") == original);
    EXPECT_FALSE(fs::exists(link.string() + ".bak"));
    const std::string out = (Dir() / "out.bin").string();
    ASSERT_EQ(RunCli({"extract", real.string(), "19", out}).Code, 0);
    EXPECT_EQ(ReadText(out), "new entry");

    // Two names of one file: a rename would leave them with different contents.
    const std::string changed = ReadText(real);
    // A second name of the real file: the replace through it must be refused with status 1,
    // leaving file and backup as they were.
    fs::create_hard_link(real, hard);
    const Result viaHardLink = RunCli({"replace", hard.string(), "1", in, "--backup", "latest"});
    EXPECT_EQ(viaHardLink.Code, 1);
    EXPECT_NE(viaHardLink.Err.find("hard links"), std::string::npos) << viaHardLink.Err;
    EXPECT_TRUE(ReadText(real) == changed);
    EXPECT_TRUE(ReadText(real.string() + ".bak") == original);
    EXPECT_FALSE(fs::exists(hard.string() + ".bak"));
    fs::remove(hard);

    // The backup never lands on the command's input, whatever name leads to it.
    const fs::path edit = Dir() / "edit.bin";
    // The backup's name now holds other bytes, and edit.bin, the replace's input, is a link to it,
    // so a latest backup would overwrite the input.
    WriteText(real.string() + ".bak", "edited entry");
    fs::create_symlink(real.string() + ".bak", edit);
    const Result onInput = RunCli({"replace", real.string(), "19", edit.string(), "--backup", "latest"});
    EXPECT_EQ(onInput.Code, 1);
    EXPECT_NE(onInput.Err.find("the file this command reads"), std::string::npos) << onInput.Err;
    EXPECT_TRUE(ReadText(real) == changed);
    EXPECT_EQ(ReadText(real.string() + ".bak"), "edited entry");
    // No .vu2tmp working name may remain anywhere under the test's folder after the refusals.
    for (const auto& e : fs::recursive_directory_iterator(Dir()))
        EXPECT_EQ(e.path().string().find(".vu2tmp"), std::string::npos) << e.path();
}

// PC image 1 as a 4-bit TIM with palette 1, its image block `width` units wide
// (the pixels cut or repeated to fit) and its first pixel bytes changed.
std::string EditedTim(const std::string& tim, uint16_t width)
{
    // The CLUT block starts at byte 8 and its first word is its length, so the image block follows
    // at 8 plus that length; in that block's 12-byte header the width in 16-bit units sits at +8
    // and the height at +10.
    const size_t image = 8 + U32(tim, 8);
    const uint16_t height = U16(tim, image + 10);
    std::string out = tim.substr(0, image + 12);
    std::string pixels = tim.substr(image + 12);
    // Resized to width units of two bytes times height rows, filled with 0x11 where it grows: 64
    // units by 128 rows is 16384 bytes.
    pixels.resize(size_t{width} * 2 * height, '\x11');
    pixels[0] = static_cast<char>(pixels[0] ^ 0x5A);
    out += pixels;
    auto* header = reinterpret_cast<uint8_t*>(out.data() + image);
    // The block's length word covers its 12-byte header and the pixels.
    vu2::StoreLE32(header, static_cast<uint32_t>(12 + pixels.size()));
    vu2::StoreLE16(header + 8, width);
    // A changed colour too, so the palette's write changes the file as well.
    out[20] = static_cast<char>(out[20] ^ 0x1F);
    return out;
}

TEST_F(Cli, ReplaceTimTakesOneBackupAndRefusesWidthsTheBlocksCannotHold)
{
    const fs::path timFile = Dir() / "t.tim";
    // A 4-bit TIM of image 1 with palette 1, the base every case edits.
    ASSERT_EQ(
        RunCli({"tim", Sample("PC_SAMPLE.DAT"), "1", timFile.string(), "--depth", "4", "--palette", "1"}).Code, 0);
    const std::string tim = ReadText(timFile);

    struct Case {
        uint16_t Width;
        const char* Backup;
        const char* Refusal; // nullptr: written
    };
    // 64 units is the width extracted, and 96 is also taken; 16 and 48 are refused by name,
    // without writing the file or making a backup.
    for (const Case& c : {Case{64, "first", nullptr}, Case{64, "latest", nullptr}, Case{96, "latest", nullptr},
             Case{16, "latest", "16 units wide"}, Case{48, "first", "48 units wide"}}) {
        SCOPED_TRACE(std::to_string(c.Width) + " units, backup " + c.Backup);
        const std::string file = Copy("PC_SAMPLE.DAT");
        // Every case copies to the same path, so the previous backup goes first.
        fs::remove(file + ".bak");
        const std::string original = ReadText(file);
        WriteText(timFile, EditedTim(tim, c.Width));
        const Result r = RunCli(
            {"replace-tim", file, "1", timFile.string(), "--depth", "4", "--palette", "1", "--backup", c.Backup});
        if (c.Refusal) {
            EXPECT_EQ(r.Code, 1);
            EXPECT_NE(r.Err.find(c.Refusal), std::string::npos) << r.Err;
            EXPECT_TRUE(ReadText(file) == original);
            EXPECT_FALSE(fs::exists(file + ".bak"));
            continue;
        }
        ASSERT_EQ(r.Code, 0) << r.Err;
        // Image and palette are two writes, one command: the backup is the file before both.
        EXPECT_TRUE(ReadText(file + ".bak") == original);
        const fs::path back = Dir() / "back.tim";
        ASSERT_EQ(RunCli({"tim", file, "1", back.string(), "--depth", "4", "--palette", "1"}).Code, 0);
        // Read back with the same options, the TIM holds the edited pixels and colour at the width
        // given.
        EXPECT_TRUE(ReadText(back) == EditedTim(tim, c.Width));
    }
}

// A full disk where no test hook reaches: the file size limit makes the
// system refuse the write beyond it ("File too large").
TEST_F(Cli, ReplaceOnAFullDiskChangesNothing)
{
    const std::string file = Copy("PC_SAMPLE.DAT");
    const std::string original = ReadText(file);
    const std::string in = (Dir() / "new.bin").string();
    // 200000 bytes, far beyond the size limit, so the rewrite must fail.
    WriteText(in, std::string(200000, 'x'));
    // The names in the folder before the run, to show that no temporary file stays.
    std::set<std::string> before;
    for (const auto& e : fs::directory_iterator(Dir()))
        before.insert(e.path().filename().string());

    // stderr goes one folder up, so its file is not counted among the folder's names.
    const fs::path err = Dir() / ".." / "full-disk-stderr.txt";
    // The trap with an empty command makes bash ignore SIGXFSZ, which exec keeps, so a write past
    // the limit fails with EFBIG instead of ending the process; ulimit -f 64 sets the limit far
    // below the rewrite; exec "$0" "$@" replaces bash with vu2vu-cli and its arguments, $0 being
    // the first word after the script.
    const std::string command = "bash -c 'trap \"\" XFSZ; ulimit -f 64; exec \"$0\" \"$@\"' " + Quote(VU2VU_CLI)
        + " replace " + Quote(file) + " 1 " + Quote(in) + " --backup off 2>" + Quote(err.string());
    const int status = std::system(command.c_str());
    const std::string message = ReadText(err);
    fs::remove(err);

    // Status 1: the failed write is an error, and the message names the file and the text of
    // EFBIG.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(ReadText(file) == original);
    std::set<std::string> after;
    for (const auto& e : fs::directory_iterator(Dir()))
        after.insert(e.path().filename().string());
    EXPECT_EQ(after, before) << "a temporary file was left behind";
    EXPECT_NE(message.find(file), std::string::npos) << message;
    EXPECT_NE(message.find(std::strerror(EFBIG)), std::string::npos) << message;
}

TEST_F(Cli, ExtractAllWritesEveryEntryAndEffectWithAManifest)
{
    const fs::path out = Dir() / "all";
    const Result r = RunCli({"extract-all", Sample("PC_SAMPLE.DAT"), out.string(), "--decoded"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const json manifest = json::parse(ReadText(out / "manifest.json"));
    // 19 entries followed by 2 sound effects.
    ASSERT_EQ(manifest.size(), 19u + 2u);
    // Each manifest line names a file that exists with the size given.
    for (const auto& item : manifest) {
        const fs::path path = out / item.at("file").get<std::string>();
        ASSERT_TRUE(fs::exists(path)) << path;
        EXPECT_EQ(fs::file_size(path), item.at("size").get<uintmax_t>()) << path;
    }
    // Entry files are named by three-digit number and type with spaces as underscores; entry 6 is
    // marked compressed.
    EXPECT_EQ(manifest[5].at("file"), "006-Compress_Tim_Image.bin");
    EXPECT_EQ(manifest[5].at("compressed"), true);
    EXPECT_EQ(manifest[9].at("size"), 153600);
    // Entry 16's unknown type is named Unknown and empty entry 17 has size 0; effects are named
    // se-NNN.bin and carry their effect number.
    EXPECT_EQ(manifest[15].at("file"), "016-Unknown.bin");
    EXPECT_EQ(manifest[16].at("size"), 0);
    EXPECT_EQ(manifest[20].at("effect"), 2);
    EXPECT_EQ(manifest[20].at("file"), "se-002.bin");
    // An effect file begins with RIFF.
    EXPECT_EQ(ReadText(out / "se-001.bin").substr(0, 4), "RIFF");

    const std::string single = (Dir() / "single").string();
    ASSERT_EQ(RunCli({"extract", Sample("PC_SAMPLE.DAT"), "3", single}).Code, 0);
    // For entry 3 the file written by extract-all with --decoded equals the one a plain extract
    // writes.
    EXPECT_TRUE(ReadText(single) == ReadText(out / manifest[2].at("file").get<std::string>()));
}

TEST_F(Cli, LzssCompressesAndDecompressesFiles)
{
    const fs::path in = Dir() / "in", packed = Dir() / "packed", unpacked = Dir() / "unpacked";
    WriteText(in, "abcabcabcabc");
    ASSERT_EQ(RunCli({"lzss", "compress", in.string(), packed.string()}).Code, 0);
    // The exact five bytes encoding the twelve-character text pin the encoder's output;
    // decompressing must give the text back.
    EXPECT_EQ(ReadText(packed),
        std::string("\x07"
                    "abc"
                    "\x03\x70"));
    ASSERT_EQ(RunCli({"lzss", "decompress", packed.string(), unpacked.string()}).Code, 0);
    EXPECT_EQ(ReadText(unpacked), "abcabcabcabc");

    // A larger input: the packed file must be smaller than the picture and unpack to it byte for
    // byte.
    const std::string picture = ReadText(Samples() / "PICTURE.PXL");
    ASSERT_EQ(RunCli({"lzss", "compress", Sample("PICTURE.PXL"), packed.string()}).Code, 0);
    ASSERT_EQ(RunCli({"lzss", "decompress", packed.string(), unpacked.string()}).Code, 0);
    EXPECT_LT(fs::file_size(packed), picture.size());
    EXPECT_TRUE(ReadText(unpacked) == picture);
}

struct ErrorCase {
    const char* Name;
    // {OUT} becomes out.bin in the test's folder, a file every case must leave unwritten.
    std::vector<std::string> Args; // "{PC}" stands for a copy of the PC sample, "{IN}" for a small file
    int Code;
    const char* Message; // part of stderr
};

void PrintTo(const ErrorCase& c, std::ostream* os)
{
    *os << c.Name;
}

class CliErrors : public Cli, public ::testing::WithParamInterface<ErrorCase> { };

TEST_P(CliErrors, ExitWithAMessage)
{
    // A fresh copy per case, to show that no error changes it.
    const std::string file = Copy("PC_SAMPLE.DAT");
    const std::string before = ReadText(file);
    const std::string in = (Dir() / "in.bin").string();
    WriteText(in, "data");
    std::vector<std::string> args;
    for (const std::string& a : GetParam().Args)
        args.push_back(a == "{PC}" ? file : a == "{IN}" ? in : a == "{OUT}" ? (Dir() / "out.bin").string() : a);

    const Result r = RunCli(args);
    EXPECT_EQ(r.Code, GetParam().Code) << r.Err;
    EXPECT_NE(r.Err.find(GetParam().Message), std::string::npos) << r.Err;
    EXPECT_TRUE(ReadText(file) == before);
    EXPECT_FALSE(fs::exists(Dir() / "out.bin"));
}

INSTANTIATE_TEST_SUITE_P(Cases, CliErrors,
    ::testing::Values(
        ErrorCase{"MissingFile", {"list", "/nonexistent/GAME.DAT"}, 1, "Cannot open file \"/nonexistent/GAME.DAT\""},
        ErrorCase{"EntryZero", {"extract", "{PC}", "0", "{OUT}"}, 1, "1..19"},
        ErrorCase{"EntryPastTheEnd", {"replace", "{PC}", "20", "{IN}"}, 1, "1..19"},
        ErrorCase{"MissingInput", {"replace", "{PC}", "1", "/nonexistent/in.bin"}, 1, "Cannot open file"},
        ErrorCase{"KindOptionWins", {"bmp", "--kind", "item", "{PC}", "1", "{OUT}"}, 1, "not a raw picture"},
        ErrorCase{"ImageZero", {"tim", "{PC}", "0", "{OUT}"}, 1, "1..6"},
        ErrorCase{"ImagePastTheEnd", {"png", "{PC}", "7", "{OUT}"}, 1, "1..6"},
        ErrorCase{"PaletteOutOfRange", {"tim", "{PC}", "1", "{OUT}", "--depth", "8", "--palette", "3"}, 1, "1..2"},
        // A 16 x 16 palette is one row of 16 colours at 4 bits.
        ErrorCase{"ClutOutOfRange", {"png", "{PC}", "1", "{OUT}", "--depth", "4", "--palette", "1", "--clut", "1"}, 1,
            "0..0"},
        ErrorCase{"AllClutsWithoutPalette", {"png", "{PC}", "1", "{OUT}", "--all-cluts"}, 1, "--depth 4 or 8"},
        ErrorCase{"AllClutsOfARawPicture", {"png", "{PC}", "4", "{OUT}", "--all-cluts"}, 1, "no CLUT rows"},
        ErrorCase{"BmpOfATexture", {"bmp", "{PC}", "1", "{OUT}"}, 1, "not a raw picture"},
        ErrorCase{"TimOfARawPicture", {"tim", "{PC}", "4", "{OUT}"}, 1, "not a texture"},
        ErrorCase{"ReplaceBmpOfATexture", {"replace-bmp", "{PC}", "5", "{IN}"}, 1, "not a raw picture"},
        ErrorCase{"ReplaceTimOfARawPicture", {"replace-tim", "{PC}", "4", "{IN}"}, 1, "not a texture"},
        ErrorCase{"ShortBmp", {"replace-bmp", "{PC}", "4", "{IN}"}, 1, "230400"},
        ErrorCase{"NotAPng", {"replace-png", "{PC}", "4", "{IN}"}, 1, "no PNG"},
        ErrorCase{"TruncatedTim", {"replace-tim", "{PC}", "1", "{IN}", "--depth", "4"}, 1, "ends before"},
        ErrorCase{"MissingTim", {"tim2png", "/nonexistent/in.tim", "{OUT}"}, 1, "Cannot open file"},
        ErrorCase{"BadDepth", {"tim", "{PC}", "1", "{OUT}", "--depth", "2"}, 2, "--depth"},
        ErrorCase{"AllClutsAndClut", {"png", "{PC}", "1", "{OUT}", "--all-cluts", "--clut", "0"}, 2, "--clut"},
        ErrorCase{"UnknownOption", {"list", "{PC}", "--bogus"}, 2, "--bogus"},
        ErrorCase{"MissingArgument", {"extract", "{PC}", "1"}, 2, "OUT"},
        ErrorCase{"EntryNotANumber", {"replace", "{PC}", "one", "{IN}"}, 2, "ENTRY must be a number from 1 to 19"},
        ErrorCase{"ImageNotANumber", {"tim", "{PC}", "1st", "{OUT}"}, 2, "IMAGE must be a number from 1 to 6"},
        ErrorCase{"BadPlatform", {"list", "{PC}", "--platform", "xbox"}, 2, "--platform"},
        ErrorCase{"BadBackupMode", {"replace", "{PC}", "1", "{IN}", "--backup", "sometimes"}, 2, "--backup"},
        ErrorCase{"NoSubcommand", {}, 2, "subcommand"},
        // No command writes over the file it reads, whatever it writes.
        ErrorCase{"ExtractOntoItsFile", {"extract", "{PC}", "1", "{PC}"}, 1, "It is the file this command reads"},
        ErrorCase{"TimOntoItsFile", {"tim", "{PC}", "1", "{PC}"}, 1, "It is the file this command reads"},
        ErrorCase{"PngOntoItsFile", {"png", "{PC}", "1", "{PC}"}, 1, "It is the file this command reads"},
        ErrorCase{"BmpOntoItsFile", {"bmp", "{PC}", "4", "{PC}"}, 1, "It is the file this command reads"},
        ErrorCase{"LzssOntoItsInput", {"lzss", "compress", "{PC}", "{PC}"}, 1, "It is the file this command reads"},
        ErrorCase{"ReplaceFromItsFile", {"replace", "{PC}", "1", "{PC}"}, 1, "is the loaded file itself"},
        ErrorCase{"ReplaceTimFromItsFile", {"replace-tim", "{PC}", "1", "{PC}"}, 1, "is the loaded file itself"},
        ErrorCase{"ReplaceBmpFromItsFile", {"replace-bmp", "{PC}", "4", "{PC}"}, 1, "is the loaded file itself"}),
    [](const auto& param) { return std::string(param.param.Name); });

// The kind is chosen by the file name, in any case, not by the contents: ITEM.DAT's bytes read as
// a FILE.DAT bank give 0x3000-byte records of 64 x 96, and picture.pxl is one raw picture of
// 0x25800 bytes.
TEST_F(Cli, KindComesFromTheFileName)
{
    struct Case {
        const char* Name;
        const char* Sample;
        Row FirstRow;
    };
    // ITEM.DAT's 40960 bytes read as FILE.DAT hold two whole 14336-byte records.
    for (const Case& c : {Case{"ITEM.DAT", "ITEM.DAT", {"1", "TIM Image", "0x0000", "0x2000", "64x64"}},
             Case{"file.dat", "ITEM.DAT", {"1", "TIM Image", "0x0000", "0x3000", "64x96"}},
             Case{"picture.pxl", "PICTURE.PXL", {"1", "RAW Image", "0x0000", "0x25800", "W:320|H:240"}}}) {
        SCOPED_TRACE(c.Name);
        const fs::path renamed = Dir() / c.Name;
        // Copy leaves the sample under its own name, so for ITEM.DAT the rename is onto the same
        // path and changes nothing.
        fs::rename(Copy(c.Sample), renamed);
        const json rows = ListJson(renamed.string()).at("rows");
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0].get<Row>(), c.FirstRow);
        // Read as an archive on request: no "dumm" in the table, so nothing is listed.
        const Result r = RunCli({"list", renamed.string(), "--kind", "archive", "--json"});
        ASSERT_EQ(r.Code, 0) << r.Err;
        EXPECT_TRUE(json::parse(r.Out).at("rows").empty());
    }
}

TEST_F(Cli, EveryCommandHasHelpWithAnExampleAndTheSameNotes)
{
    // The last line of every help text.
    const std::string notes = "Exit status: 0 success, 1 error (message on stderr), 2 usage error.\n";
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{{}, {"list"}, {"extract"}, {"replace"},
             {"extract-all"}, {"lzss"}, {"lzss", "compress"}, {"lzss", "decompress"}, {"tim"}, {"replace-tim"}, {"png"},
             {"tim2png"}, {"bmp"}, {"replace-bmp"}, {"replace-png"}, {"export-pngs"}, {"import-pngs"}, {"se"},
             {"replace-se"}, {"disc"}, {"disc", "ls"}, {"disc", "extract"}, {"disc", "replace"}}) {
        // The command line as typed, built before --help is added, for the trace and the example
        // check.
        std::string command = "vu2vu-cli";
        for (const std::string& a : args)
            command += " " + a;
        SCOPED_TRACE(command);
        // args gains --help here, so args.size() > 1 below holds only for named subcommands, not
        // for the bare program.
        args.push_back("--help");
        const Result r = RunCli(args);
        EXPECT_EQ(r.Code, 0);
        EXPECT_NE(r.Out.find("Usage"), std::string::npos) << r.Out;
        // Every help ends with the same line about the "CLUT#" list followed by the exit status
        // notes.
        EXPECT_TRUE(r.Out.ends_with("\"CLUT#\" list.\n" + notes)) << r.Out;
        if (args.size() > 1) {
            EXPECT_NE(r.Out.find("Example:\n  " + command + " "), std::string::npos) << r.Out;
        }
        std::istringstream lines(r.Out);
        // No help line may be wider than 80 characters.
        for (std::string line; std::getline(lines, line);)
            EXPECT_LE(line.size(), 80u) << line;
    }
    const Result version = RunCli({"--version"});
    EXPECT_EQ(version.Code, 0);
    // The version string is compared exactly.
    EXPECT_EQ(version.Out, "vu2vu-cli 0.4\n");
}

// --- Disc images --------------------------------------------------------------

TEST_F(Cli, FilesInsideADiscImageWorkAsFilesDo)
{
    // The cue and both track files are copied, so the cue finds its tracks beside it.
    for (const char* name : {"PS1_SAMPLE.cue", "PS1_SAMPLE.bin", "PS1_SAMPLE_TRACK2.bin"})
        Copy(name);
    const std::string cue = (Dir() / "PS1_SAMPLE.cue").string();
    // A path after the image's name and a colon names a file inside the image.
    const std::string archive = cue + ":/DATA/PS1_SAMPLE.DAT";

    Result r = RunCli({"disc", "ls", cue, "--json"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const json files = json::parse(r.Out);
    // Four files on the image, each listed with path, size, first sector and form.
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[1], (json{{"path", "/DATA/PS1_SAMPLE.DAT"}, {"size", 131072}, {"sector", 23}, {"form", 1}}));
    EXPECT_EQ(files[3].at("form"), 2);
    // The archive read through the image lists as the loose sample does.
    EXPECT_EQ(ListJson(archive, "ps1"), ListJson(Sample("PS1_SAMPLE.DAT"), "ps1"));

    // A rewrite of the archive goes back into the image; the archive grows, so it moves.
    const std::string bigger = (Dir() / "bigger").string();
    WriteText(bigger, std::string(3000, 'x'));
    // The default backup mode backs up the track file that changes, PS1_SAMPLE.bin, and stderr
    // says the archive moves by sector number.
    r = RunCli({"replace", archive, "1", bigger, "--platform", "ps1"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Err.find("by sector number"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("PS1_SAMPLE.bin.bak"), std::string::npos) << r.Err;
    EXPECT_TRUE(ReadText(Dir() / "PS1_SAMPLE.bin.bak") == ReadText(Sample("PS1_SAMPLE.bin")));
    EXPECT_EQ(ListJson(archive, "ps1").at("rows")[0][3], "0x0BB8");
    // Removed so the next run, with --backup off, can show that it makes none.
    fs::remove(Dir() / "PS1_SAMPLE.bin.bak");
    WriteText(bigger, std::string(2000, 'y'));
    r = RunCli({"replace", archive, "1", bigger, "--platform", "ps1", "--backup", "off"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_FALSE(fs::exists(Dir() / "PS1_SAMPLE.bin.bak")) << r.Err;
    // 0x07D0 is 2000: the smaller entry is written back through the image as well.
    EXPECT_EQ(ListJson(archive, "ps1").at("rows")[0][3], "0x07D0");
    const std::string out = (Dir() / "out.dat").string();
    // disc extract gives the same archive as reading it inside the image.
    ASSERT_EQ(RunCli({"disc", "extract", cue, "/DATA/PS1_SAMPLE.DAT", out}).Code, 0);
    EXPECT_EQ(ListJson(out, "ps1"), ListJson(archive, "ps1"));
    // Put back as it was with disc replace; a command that only reads writes nothing.
    ASSERT_EQ(RunCli({"disc", "replace", cue, "/DATA/PS1_SAMPLE.DAT", Sample("PS1_SAMPLE.DAT")}).Code, 0);
    const std::string image = ReadText(Dir() / "PS1_SAMPLE.bin");
    ASSERT_EQ(RunCli({"extract", archive, "1", out}).Code, 0);
    // A read-only command on a file inside the image leaves the image's bytes unchanged.
    EXPECT_TRUE(ReadText(Dir() / "PS1_SAMPLE.bin") == image);

    // Each case must exit with status 1 and its message, and none may change the cue or either
    // track file.
    const struct {
        std::vector<std::string> Args;
        const char* Says;
    } errors[] = {
        {{"disc", "extract", cue, "/DATA/NONE.DAT", out}, "holds no file \"/DATA/NONE.DAT\""},
        {{"disc", "replace", cue, "/DATA/MOVIE.STR", bigger}, "Form 2"},
        {{"disc", "ls", (Dir() / "missing.cue").string()}, "Cannot open file"},
        {{"list", cue + ":/DATA"}, "is a folder"},
        // The image is the file the command reads, whichever of its files is named.
        {{"extract", archive, "1", (Dir() / "PS1_SAMPLE.bin").string()}, "It is the file this command reads"},
        {{"extract", archive, "1", cue}, "It is the file this command reads"},
        {{"extract", archive, "1", (Dir() / "PS1_SAMPLE_TRACK2.bin").string()}, "It is the file this command reads"},
        {{"disc", "extract", cue, "/DATA/PS1_SAMPLE.DAT", (Dir() / "PS1_SAMPLE_TRACK2.bin").string()},
            "It is the file this command reads"},
        {{"tim", archive, "1", (Dir() / "PS1_SAMPLE.bin").string(), "--platform", "ps1"},
            "It is the file this command reads"},
    };
    for (const auto& e : errors) {
        r = RunCli(e.Args);
        EXPECT_EQ(r.Code, 1) << e.Says;
        EXPECT_NE(r.Err.find(e.Says), std::string::npos) << r.Err;
    }
    EXPECT_TRUE(ReadText(Dir() / "PS1_SAMPLE.bin") == image);
    EXPECT_TRUE(ReadText(cue) == ReadText(Sample("PS1_SAMPLE.cue")));
    EXPECT_TRUE(ReadText(Dir() / "PS1_SAMPLE_TRACK2.bin") == ReadText(Sample("PS1_SAMPLE_TRACK2.bin")));
}

// --- Interrupted writes ------------------------------------------------------

// What a folder holds, by name: size, inode, time and a checksum of the bytes,
// so a file renamed in, rewritten in place or left half-written all show.
struct FileState {
    // Size and checksum show what was written, the inode a new file renamed over the name, and the
    // time a rewrite in place even of the same bytes.
    uintmax_t Size = 0;
    ino_t Inode = 0;
    int64_t Time = 0;
    uint64_t Sum = 0;
    // The defaulted == compares all four fields.
    bool operator==(const FileState&) const = default;
};
using FolderState = std::map<std::string, FileState>;

// Prints size, inode and checksum; the time is left out.
void PrintTo(const FileState& s, std::ostream* os)
{
    *os << s.Size << " bytes, inode " << s.Inode << ", sum " << s.Sum;
}

uint64_t Checksum(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // 131072 words, 1 MiB per read.
    std::vector<uint64_t> words(1 << 17);
    // The 64-bit FNV-1a offset basis and prime, applied to whole 8-byte words in host order rather
    // than to single bytes.
    uint64_t sum = 0xcbf29ce484222325u;
    while (in) {
        in.read(reinterpret_cast<char*>(words.data()), static_cast<std::streamsize>(words.size() * 8));
        // Rounds up to whole words: a last read of 13 bytes gives 2 words, the second padded with
        // zeros.
        const size_t n = (static_cast<size_t>(in.gcount()) + 7) / 8;
        for (size_t i = 0; i < n; ++i)
            sum = (sum ^ words[i]) * 0x100000001b3u;
        // Zeroing after each read makes a short last read padded with zeros rather than bytes of
        // the read before.
        std::fill(words.begin(), words.end(), 0);
    }
    return sum;
}

FolderState StateOf(const fs::path& dir)
{
    FolderState state;
    for (const auto& e : fs::directory_iterator(dir)) {
        // lstat describes a symbolic link itself, not its target; only regular files are read for
        // a checksum, every other entry gets 0.
        struct stat st { };
        ::lstat(e.path().c_str(), &st);
        // Modification time in nanoseconds, from the seconds and the nanosecond part.
        state[e.path().filename().string()] = FileState{static_cast<uintmax_t>(st.st_size), st.st_ino,
            int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec, S_ISREG(st.st_mode) ? Checksum(e.path()) : 0};
    }
    return state;
}

// Starts vu2vu-cli as a shell would, with the signals at their defaults,
// TMPDIR set, stderr into `err`, and a file-size limit when one is given.
pid_t StartCli(const std::vector<std::string>& args, const fs::path& tmpdir, const fs::path& err,
    rlim_t fileSizeLimit = RLIM_INFINITY)
{
    // execve takes a path, not a name to search for, so the first argument is the program's full
    // path.
    std::vector<std::string> strings{VU2VU_CLI};
    strings.insert(strings.end(), args.begin(), args.end());
    // TMPDIR comes first and any inherited TMPDIR is dropped, so the child sees only the folder
    // given.
    std::vector<std::string> environment{"TMPDIR=" + tmpdir.string()};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0)
            environment.emplace_back(*e);
    // Turns strings into the null-terminated pointer array execve needs; the pointers point into
    // the strings, which live until the call.
    auto pointers = [](std::vector<std::string>& from) {
        std::vector<char*> to;
        for (std::string& s : from)
            to.push_back(s.data());
        to.push_back(nullptr);
        return to;
    };
    std::vector<char*> argv = pointers(strings), envp = pointers(environment);
    // Opened before fork with O_CLOEXEC, so the program keeps only the copies dup2 puts on 1 and
    // 2, which do not carry the flag.
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Clears the signal mask and resets handlers in the child: a blocked mask and ignored
        // signals survive exec, and the program's own handling is what is tested.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ})
            std::signal(s, SIG_DFL);
        const rlimit limit{fileSizeLimit, fileSizeLimit};
        // Soft and hard limits set alike; status 125 when the limit cannot be set and 127 when
        // exec fails, through _exit so none of the parent's cleanup runs in the child.
        if (fileSizeLimit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(125);
        ::dup2(nullFd, 1);
        ::dup2(errFd, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(errFd);
    ::close(nullFd);
    // The parent's copies of both descriptors are closed; the child holds its own.
    return pid;
}

bool HasNameWith(const fs::path& dir, const std::string& part)
{
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(part) != std::string::npos)
            return true;
    return false;
}

// Waits (bounded) until a name holding `part` shows in `dir`, then sends
// `signal`; the child's wait status, or nullopt when the child ended first.
std::optional<int> SignalOnceSeen(pid_t pid, const fs::path& dir, const std::string& part, int signal)
{
    // Polls every 200 microseconds for at most 60 seconds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        // Once the name shows, the signal goes at once and the child is reaped to give its status.
        if (HasNameWith(dir, part)) {
            ::kill(pid, signal);
            ::waitpid(pid, &status, 0);
            return status;
        }
        // WNOHANG reaps a child that has already ended, so nullopt stands for a child that ended
        // before the name showed.
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // After the timeout the child is killed with SIGKILL and reaped, the test is marked failed,
    // and the status is still returned.
    ADD_FAILURE() << "no name with \"" << part << "\" appeared in " << dir;
    return status;
}

// Each file is made once for the whole table: a command that is interrupted
// must leave it as it was, so the next case starts from the same folder.
class InterruptedWrites : public Cli {
protected:
    // 64 MiB.
    static constexpr uint32_t kLarge = uint32_t{64} << 20;

    // GAME.DAT: a small entry 1 before a large entry 2, which every rewrite
    // copies. Entry 2 is zeros left as a hole: cheap to make, written in full
    // by the rewrite all the same.
    void MakeArchive(const fs::path& dir)
    {
        fs::create_directories(dir);
        vu2::test::ArchiveBuilder archive;
        archive.Add(0, vu2::test::Pattern(4096, 1)).Add(0, vu2::Bytes(2048, 0));
        vu2::Bytes bytes = archive.Build();
        // Patches the size field of the second table record to kLarge, so entry 2 claims 64 MiB
        // though only 2048 zero bytes were built.
        vu2::test::PutLE32(bytes, vu2::kTableRecordSize + offsetof(vu2::TableRecordLayout, Size), kLarge);
        const fs::path game = dir / "GAME.DAT";
        std::ofstream(game, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Extends the file with zeros to kLarge bytes past archive.Pointers()[2], so it holds
        // every byte the record claims.
        fs::resize_file(game, static_cast<uintmax_t>(archive.Pointers()[2]) + kLarge);
        // The 1000-byte replacement for entry 1.
        WriteText(dir / "entry.bin", std::string(1000, 'e'));
    }

    // BIG.iso: the sample archive and a large file after it, made by
    // genisoimage; all written, so that a copy of it takes its time too.
    void MakeImage(const fs::path& dir)
    {
        // The content folder lies under the test's folder, not under dir, so it never shows in
        // dir's state; it is removed once the image is made.
        const fs::path content = Dir() / "iso-content";
        fs::create_directories(content);
        fs::create_directories(dir);
        fs::copy_file(Sample("PC_SAMPLE.DAT"), content / "GAME.DAT");
        {
            std::ofstream(content / "FILLER.BIN");
        }
        // resize_file fills the 64 MiB with zeros.
        fs::resize_file(content / "FILLER.BIN", kLarge);
        const Result made = RunProgram("genisoimage", {"-quiet", "-o", (dir / "BIG.iso").string(), content.string()});
        ASSERT_EQ(made.Code, 0) << made.Err;
        fs::remove_all(content);
        // NEWGAME.DAT is the sample with its last byte changed: same size, different bytes.
        std::string changed = ReadText(Sample("PC_SAMPLE.DAT"));
        changed[changed.size() - 1] ^= 0x5A;
        WriteText(dir / "NEWGAME.DAT", changed);
        WriteText(dir / "entry.bin", std::string(1000, 'e'));
    }
};

TEST_F(InterruptedWrites, LeaveTheFolderAsItWas)
{
    // command -v exits nonzero when the program is missing.
    if (RunProgram("sh", {"-c", "command -v genisoimage"}).Code != 0)
        GTEST_SKIP() << "genisoimage is not installed; it makes the disc image";
    const fs::path archiveDir = Dir() / "archive", discDir = Dir() / "disc";
    MakeArchive(archiveDir);
    MakeImage(discDir);
    const std::string game = (archiveDir / "GAME.DAT").string(), image = (discDir / "BIG.iso").string();
    const std::string archiveEntry = (archiveDir / "entry.bin").string(), discEntry = (discDir / "entry.bin").string();
    // Three rewrites: an archive entry, a file on the image replaced whole, and an entry of the
    // archive inside the image.
    const std::vector<std::string> replaceEntry{"replace", game, "1", archiveEntry, "--backup", "latest"};
    const std::vector<std::string> replaceOnDisc{
        "disc", "replace", image, "/GAME.DAT", (discDir / "NEWGAME.DAT").string(), "--backup", "latest"};
    const std::vector<std::string> replaceMember{"replace", image + ":/GAME.DAT", "1", discEntry, "--backup", "latest"};

    struct Case {
        const char* Name;
        // References to the vectors and strings above, which outlive the loop.
        const std::vector<std::string>& Args;
        const std::string& Target; // the user's file the command rewrites
        int Signal; // 0: ended by the file-size limit instead
        const char* Awaited = ".vu2tmp-"; // the signal is sent once this shows beside the target
    };
    const Case cases[] = {
        {"entry, SIGINT", replaceEntry, game, SIGINT},
        {"entry, SIGTERM", replaceEntry, game, SIGTERM},
        {"entry, SIGHUP", replaceEntry, game, SIGHUP},
        {"disc, SIGINT", replaceOnDisc, image, SIGINT},
        {"disc, SIGTERM", replaceOnDisc, image, SIGTERM},
        {"disc, SIGHUP", replaceOnDisc, image, SIGHUP},
        {"disc, backup under way, SIGTERM", replaceOnDisc, image, SIGTERM, ".bak.vu2tmp-"},
        {"member, SIGINT", replaceMember, image, SIGINT},
        {"member, SIGTERM", replaceMember, image, SIGTERM},
        {"member, SIGHUP", replaceMember, image, SIGHUP},
        {"entry, file-size limit", replaceEntry, game, 0},
        {"disc, file-size limit", replaceOnDisc, image, 0},
        // The working copy fits; the new image does not.
        {"member, file-size limit", replaceMember, image, 0},
    };
    // What each folder holds before, and after every case that left it alone.
    std::map<fs::path, FolderState> states{{archiveDir, StateOf(archiveDir)}, {discDir, StateOf(discDir)}};
    // Counts the cases whose write was really cut short.
    int interrupted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The folder the target lies in, whose state is compared.
        const fs::path dir = fs::path(c.Target).parent_path();
        const FolderState& before = states.at(dir);
        const fs::path tmpdir = Dir() / "tmp";
        fs::create_directories(tmpdir);
        const fs::path err = Dir() / "stderr.txt";
        // The file-size cases get a 1 MiB limit, far below the 64 MiB a rewrite copies; the signal
        // cases run without one.
        const pid_t pid = StartCli(c.Args, tmpdir, err, c.Signal ? RLIM_INFINITY : rlim_t{1} << 20);
        std::optional<int> status;
        if (c.Signal) {
            status = SignalOnceSeen(pid, dir, c.Awaited, c.Signal);
        } else {
            int s = 0;
            ::waitpid(pid, &s, 0);
            status = s;
        }
        const std::string message = ReadText(err);
        const FolderState after = StateOf(dir);
        const std::string target = fs::path(c.Target).filename().string();
        // The write finished before the signal took effect when the child ended first, exited 0,
        // or gave the target a new inode; the folder is then rebuilt and the case skipped instead
        // of failed.
        if (c.Signal
            && (!status || (WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
                || after.at(target).Inode != before.at(target).Inode)) {
            // The new file was complete and renamed in before the signal
            // could reach the command; the next case needs the old folder.
            std::cout << "[ SKIPPED  ] " << c.Name << ": the write ended before the signal could be sent\n";
            fs::remove_all(dir);
            if (dir == archiveDir)
                MakeArchive(dir);
            else
                MakeImage(dir);
            states[dir] = StateOf(dir);
            fs::remove_all(tmpdir);
            continue;
        }
        ++interrupted;
        // The program must catch the signal and exit by itself, with 128 plus the signal number,
        // 143 for SIGTERM's 15; the file-size cases exit with 1.
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status) << "\n" << message;
        EXPECT_EQ(WEXITSTATUS(*status), c.Signal ? 128 + c.Signal : 1) << message;
        if (!c.Signal) {
            // The message names the failed write to the target and the text of EFBIG.
            EXPECT_NE(message.find("Stream write error: \"" + c.Target + "\""), std::string::npos) << message;
            EXPECT_NE(message.find(std::strerror(EFBIG)), std::string::npos) << message;
        }
        // Every name in the folder keeps its size, inode, time and checksum, and no name is added:
        // no temporary file, no backup, no half write.
        ASSERT_EQ(after, before);
        // A working copy of a file on the disc goes with its folder.
        EXPECT_TRUE(fs::is_empty(tmpdir)) << fs::directory_iterator(tmpdir)->path();
        fs::remove_all(tmpdir);
    }
    // When every case finished first nothing was tested, so the test is skipped.
    if (interrupted == 0)
        GTEST_SKIP() << "every write ended before its signal could be sent";
}

// A working folder outlives its command only after SIGKILL; the next command
// on a file inside an image removes it once its process is gone.
TEST_F(Cli, WorkingFoldersOfEndedRunsAreRemoved)
{
    for (const char* name : {"PS1_SAMPLE.cue", "PS1_SAMPLE.bin", "PS1_SAMPLE_TRACK2.bin"})
        Copy(name);
    // A child that exits at once and is reaped: its process id names no running process.
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const fs::path tmpdir = Dir() / "tmp";
    // Working folder names carry the owning process id: the ended child's folder is stale, this
    // process's is live.
    const fs::path stale = tmpdir / ("vu2vu-disc-p" + std::to_string(ended) + "-0");
    const fs::path live = tmpdir / ("vu2vu-disc-p" + std::to_string(::getpid()) + "-0");
    for (const fs::path& folder : {stale, live}) {
        fs::create_directories(folder);
        // Mode 0700, owner only.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace); // as a run makes them
        WriteText(folder / "PS1_SAMPLE.DAT", "working copy");
    }

    const fs::path err = Dir() / "stderr.txt";
    const pid_t pid = StartCli(
        {"list", (Dir() / "PS1_SAMPLE.cue").string() + ":/DATA/PS1_SAMPLE.DAT", "--platform", "ps1"}, tmpdir, err);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << ReadText(err);
    // The stale folder is gone; the live one keeps its file, since its process still runs.
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live / "PS1_SAMPLE.DAT"));
    // Only the live folder remains, so the command's own working folder went when it ended.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmpdir), fs::directory_iterator()), 1);
}

// Names as a disc may hold them: a Latin-1 byte, a newline, and two versions
// of one name (the records patched in an image from genisoimage, names of the
// same length). ls reports UTF-8 and one line per file; a version picks a
// file, none the highest. Two names that read alike (one Latin-1, one UTF-8)
// are refused rather than one of them guessed.
TEST_F(Cli, DiscNamesInAnyEncodingAndVersions)
{
    if (RunProgram("sh", {"-c", "command -v genisoimage"}).Code != 0)
        GTEST_SKIP() << "genisoimage is not installed; it makes the disc image";
    const fs::path tree = Dir() / "tree";
    fs::create_directories(tree);
    WriteText(tree / "FILEA.DAT", "version one");
    fs::copy_file(Sample("PC_SAMPLE.DAT"), tree / "FILEB.DAT");
    WriteText(tree / "LATIN.DAT", "latin");
    WriteText(tree / "NEWLN.DAT", "newline");
    WriteText(tree / "LATINX.DAT", "utf-8");
    const std::string iso = (Dir() / "N.iso").string();
    ASSERT_EQ(RunProgram("genisoimage", {"-quiet", "-o", iso, tree.string()}).Code, 0);
    std::string image = ReadText(iso);
    // Each replacement has the byte length of the name it patches, so the directory records keep
    // their layout: a second version of FILEA.DAT, a Latin-1 0xC9 byte, and a newline in a name.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"FILEB.DAT;1", "FILEA.DAT;2"}, {"LATIN.DAT;1", "LAT\xC9N.DAT;1"}, {"NEWLN.DAT;1", "NEW\nL.DAT;1"}}) {
        const size_t at = image.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        image.replace(at, from.size(), to);
    }
    WriteText(iso, image);

    Result r = RunCli({"disc", "ls", iso, "--json"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    std::set<std::string> paths;
    for (const json& file : json::parse(r.Out))
        paths.insert(file.at("path").get<std::string>());
    // The version suffix shows only where two versions share a name, and the Latin-1 name comes
    // out in UTF-8.
    EXPECT_EQ(paths,
        (std::set<std::string>{"/FILEA.DAT;1", "/FILEA.DAT;2", "/LAT\u00C9N.DAT", "/LATINX.DAT", "/NEW\nL.DAT"}));
    r = RunCli({"disc", "ls", iso});
    ASSERT_EQ(r.Code, 0) << r.Err;
    // Six newline characters in all for five files; the newline inside a name is printed as a
    // backslash and n.
    EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 6) << r.Out;
    EXPECT_NE(r.Out.find("/NEW\\nL.DAT "), std::string::npos) << r.Out;

    const fs::path out = Dir() / "out.dat";
    // ;1 picks version one; no version, or the name in lower case, picks the highest; the UTF-8
    // spelling finds the Latin-1 name.
    for (const auto& [path, content] : std::vector<std::pair<std::string, std::string>>{{"/FILEA.DAT;1", "version one"},
             {"/FILEA.DAT;2", ReadText(Sample("PC_SAMPLE.DAT"))}, {"/filea.dat", ReadText(Sample("PC_SAMPLE.DAT"))},
             {"/LAT\u00C9N.DAT", "latin"}}) {
        ASSERT_EQ(RunCli({"disc", "extract", iso, path, out.string()}).Code, 0) << path;
        EXPECT_TRUE(ReadText(out) == content) << path;
    }
    // The second version of FILEA.DAT lists as the PC sample.
    EXPECT_EQ(ListJson(iso + ":/FILEA.DAT;2", "pc"), ListJson(Sample("PC_SAMPLE.DAT"), "pc"));

    const size_t at = image.find("LATINX.DAT;1");
    ASSERT_NE(at, std::string::npos);
    // The first 10 of the 12 bytes of LATINX.DAT;1 become LAT, the two UTF-8 bytes of É and N.DAT,
    // keeping ;1, so this name now also reads as LATÉN.DAT;1.
    image.replace(at, 10, "LAT\xC3\x89N.DAT");
    WriteText(iso, image);
    r = RunCli({"disc", "ls", iso, "--json"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    int alike = 0;
    for (const json& file : json::parse(r.Out))
        alike += file.at("path").get<std::string>() == "/LAT\u00C9N.DAT;1";
    // Both names list as /LATÉN.DAT;1, and extracting by that name is refused.
    EXPECT_EQ(alike, 2) << r.Out;
    r = RunCli({"disc", "extract", iso, "/LAT\u00C9N.DAT", out.string()});
    EXPECT_NE(r.Code, 0);
    EXPECT_NE(r.Err.find("Several files on the disc image read as \"/LAT\u00C9N.DAT\""), std::string::npos) << r.Err;
}

// A replace that cannot be carried out (here the input is the backup's name)
// is refused before the user is told the file would move.
TEST_F(Cli, DiscReplaceRefusedBeforeTheMoveIsAnnounced)
{
    for (const char* name : {"PS1_SAMPLE.cue", "PS1_SAMPLE.bin", "PS1_SAMPLE_TRACK2.bin"})
        fs::copy_file(Sample(name), Dir() / name);
    const std::string bak = (Dir() / "PS1_SAMPLE.bin.bak").string();
    // The input is the backup's own name and 300000 bytes, more than the archive's 131072, so the
    // replace would move it; the refusal must come before the move is announced, with the image
    // unchanged.
    WriteText(bak, std::string(300000, 'x'));
    const std::string bin = ReadText(Dir() / "PS1_SAMPLE.bin");
    const Result r = RunCli(
        {"disc", "replace", (Dir() / "PS1_SAMPLE.cue").string(), "/DATA/PS1_SAMPLE.DAT", bak, "--backup", "latest"});
    EXPECT_NE(r.Code, 0);
    EXPECT_NE(r.Err.find("It is the file this command reads"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("moves from sector"), std::string::npos) << r.Err;
    EXPECT_TRUE(ReadText(Dir() / "PS1_SAMPLE.bin") == bin);
}

// A mastering tool may give two names one stretch of sectors: the replaced
// name gets new sectors, the other keeps its bytes, and the command says so.
TEST_F(Cli, DiscFilesSharingSectorsKeepTheOtherName)
{
    if (RunProgram("sh", {"-c", "command -v genisoimage"}).Code != 0)
        GTEST_SKIP() << "genisoimage is not installed; it makes the disc image";
    const fs::path tree = Dir() / "tree" / "DATA";
    fs::create_directories(tree);
    fs::copy_file(Sample("PC_SAMPLE.DAT"), tree / "GAME.DAT");
    // A hard link together with -cache-inodes makes genisoimage give both names one stretch of
    // sectors.
    fs::create_hard_link(tree / "GAME.DAT", tree / "COPY.DAT");
    const std::string iso = (Dir() / "H.iso").string();
    ASSERT_EQ(RunProgram("genisoimage", {"-quiet", "-cache-inodes", "-o", iso, (Dir() / "tree").string()}).Code, 0);
    const Result r = RunCli({"disc", "replace", iso, "/DATA/GAME.DAT", Sample("PS1_SAMPLE.DAT"), "--backup", "off"});
    EXPECT_EQ(r.Code, 0) << r.Err;
    // The message names the other name on the sectors.
    EXPECT_NE(r.Err.find("other names on its sectors (\"/DATA/COPY.DAT\")"), std::string::npos) << r.Err;
    const fs::path game = Dir() / "game.out", copy = Dir() / "copy.out";
    EXPECT_EQ(RunCli({"disc", "extract", iso, "/DATA/GAME.DAT", game.string()}).Code, 0);
    EXPECT_EQ(RunCli({"disc", "extract", iso, "/DATA/COPY.DAT", copy.string()}).Code, 0);
    EXPECT_TRUE(ReadText(game) == ReadText(Sample("PS1_SAMPLE.DAT")));
    // GAME.DAT now holds the PS1 sample while COPY.DAT keeps the PC sample's bytes.
    EXPECT_TRUE(ReadText(copy) == ReadText(Sample("PC_SAMPLE.DAT")));
}

// --- Images -----------------------------------------------------------------

QImage ReadPicture(const fs::path& path)
{
    // A null image when the file cannot be read; the callers' size checks then fail.
    return QImage(QString::fromStdString(path.string()));
}

// PNGs of the command line are 8-bit RGB: IHDR's bit depth and colour type.
void ExpectRgb8Png(const fs::path& path)
{
    const std::string png = ReadText(path);
    // At least 26 bytes, so bytes 24 and 25 exist.
    ASSERT_GT(png.size(), 26u);
    // Bytes 1 to 3 of the PNG signature read PNG; the first chunk's type IHDR sits at 12, its bit
    // depth at 24 and its colour type at 25, 2 meaning truecolour RGB.
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(png[24], 8) << path;
    EXPECT_EQ(png[25], 2) << path;
}

void ExpectSamePicture(const QImage& image, const vu2::Bitmap& expected)
{
    ASSERT_EQ(image.width(), expected.Width);
    ASSERT_EQ(image.height(), expected.Height);
    int differing = 0;
    for (int y = 0; y < expected.Height; ++y)
        for (int x = 0; x < expected.Width; ++x)
            differing += (image.pixel(x, y) & 0xFFFFFFu) != expected.At(x, y);
    EXPECT_EQ(differing, 0);
}

void ExpectSamePicture(const QImage& image, const QImage& expected)
{
    ASSERT_EQ(image.size(), expected.size());
    // Both converted to RGB32 first, so pictures read from different formats, such as BMP and PNG,
    // compare by pixels.
    EXPECT_TRUE(image.convertToFormat(QImage::Format_RGB32) == expected.convertToFormat(QImage::Format_RGB32));
}

struct TimCase {
    const char* Name;
    const char* File;
    std::vector<std::string> Args; // image number and options
    // TIM flags: 8 is 4-bit with a CLUT, 9 is 8-bit with a CLUT, 2 is 16-bit without one, as
    // IndependentPixel reads them.
    uint32_t Flags;
    uint16_t ClutW, ClutH; // 0 x 0: no CLUT block
    const char* ClutEntry; // entry whose bytes the CLUT block holds; nullptr: not checked
    uint16_t ImageW, ImageH;
    uint32_t ImageBytes;
};

void PrintTo(const TimCase& c, std::ostream* os)
{
    *os << c.Name;
}

class TimExtraction : public Cli, public ::testing::WithParamInterface<TimCase> { };

TEST_P(TimExtraction, BuildsTheTimTheWindowWould)
{
    const TimCase& c = GetParam();
    const fs::path out = Dir() / "out.tim";
    std::vector<std::string> args = {"tim", Sample(c.File)};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    // The output path goes in at index 3: tim, FILE, IMAGE, OUT, then the options.
    args.insert(args.begin() + 3, out.string());
    const Result r = RunCli(args);
    ASSERT_EQ(r.Code, 0) << r.Err;

    const std::string tim = ReadText(out);
    // Every TIM starts with the id word 0x10.
    EXPECT_EQ(U32(tim, 0), 0x10u);
    EXPECT_EQ(U32(tim, 4), c.Flags);
    size_t at = 8;
    if (c.ClutW != 0) {
        const uint32_t length = U32(tim, at);
        // A block's length is its 12-byte header plus two bytes a colour: 16 x 16 colours give 12
        // + 512 = 524.
        EXPECT_EQ(length, 12u + 2u * c.ClutW * c.ClutH);
        EXPECT_EQ(U16(tim, at + 8), c.ClutW);
        EXPECT_EQ(U16(tim, at + 10), c.ClutH);
        if (c.ClutEntry) {
            const fs::path palette = Dir() / "palette";
            ASSERT_EQ(RunCli({"extract", Sample(c.File), c.ClutEntry, palette.string()}).Code, 0);
            // The CLUT holds exactly the bytes of the palette entry.
            EXPECT_TRUE(tim.substr(at + 12, length - 12) == ReadText(palette));
        }
        at += length;
    }
    EXPECT_EQ(U32(tim, at), 12 + c.ImageBytes);
    EXPECT_EQ(U16(tim, at + 8), c.ImageW);
    EXPECT_EQ(U16(tim, at + 10), c.ImageH);
    // The file ends with the image block; nothing follows it.
    EXPECT_EQ(tim.size(), at + 12 + c.ImageBytes);
}

// ImageBytes is units times rows times 2: 64 x 128 gives 16384.
INSTANTIATE_TEST_SUITE_P(Samples, TimExtraction,
    ::testing::Values(
        // PC image 1: a 4-bit texture of 64 x 128 units; palette 1 is 16 x 16 colours.
        TimCase{
            "Texture4bpp", "PC_SAMPLE.DAT", {"1", "--depth", "4", "--palette", "1"}, 8, 16, 16, "2", 64, 128, 16384},
        TimCase{
            "Texture8bpp", "PC_SAMPLE.DAT", {"1", "--depth", "8", "--palette", "1"}, 9, 16, 16, "2", 64, 128, 16384},
        // Archives start at 16 bits, as the window does: the pixel words without a palette.
        TimCase{"ArchiveDefault16bpp", "PC_SAMPLE.DAT", {"1"}, 2, 0, 0, nullptr, 64, 128, 16384},
        TimCase{"CompressedTiledTexture", "PC_SAMPLE.DAT", {"3", "--depth", "8", "--palette", "2"}, 9, 256, 1, "4", 64,
            64, 8192},
        // Pictures inside compressed entries ignore the options, as in the window.
        TimCase{"OwnColours", "PC_SAMPLE.DAT", {"5", "--depth", "4"}, 9, 256, 1, nullptr, 128, 256, 65536},
        TimCase{"NoColours", "PC_SAMPLE.DAT", {"6"}, 2, 0, 0, nullptr, 320, 240, 153600},
        // Banks start at 8 bits with the palette the window selects: the second in ITEM.DAT, the first in FILE.DAT.
        TimCase{"ItemBankDefault", "ITEM.DAT", {"1"}, 9, 256, 1, "4", 64, 64, 8192},
        TimCase{"FileBankDefault", "FILE.DAT", {"1"}, 9, 256, 1, "2", 64, 96, 12288},
        TimCase{"FileBankChosenPalette", "FILE.DAT", {"2", "--palette", "3"}, 9, 256, 1, "6", 64, 96, 12288}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST_F(Cli, TimAt4And8BitsDiffersOnlyInTheFlags)
{
    const fs::path t4 = Dir() / "4.tim", t8 = Dir() / "8.tim";
    ASSERT_EQ(RunCli({"tim", Sample("PC_SAMPLE.DAT"), "2", t4.string(), "--depth", "4", "--palette", "2"}).Code, 0);
    ASSERT_EQ(RunCli({"tim", Sample("PC_SAMPLE.DAT"), "2", t8.string(), "--depth", "8", "--palette", "2"}).Code, 0);
    std::string a = ReadText(t4), b = ReadText(t8);
    ASSERT_EQ(a.size(), b.size());
    // Byte 4 is the flags word's low byte, 8 at 4 bits and 9 at 8 bits; every other byte, CLUT and
    // pixels, is the same.
    EXPECT_EQ(a[4], 8);
    EXPECT_EQ(b[4], 9);
    a[4] = b[4];
    EXPECT_TRUE(a == b);
}

fs::path PublicTims()
{
    // VU2VU_PUBLIC_TIMS names the folder of public TIM files.
    return VU2VU_PUBLIC_TIMS;
}

// tim2png against the core's own decoding of the same TIM file.
void ExpectTim2PngDecodesAsTheWindowDoes(const fs::path& dir, const fs::path& timFile, int clut)
{
    SCOPED_TRACE(timFile.filename().string() + " CLUT row " + std::to_string(clut));
    // The PNG is named from the TIM's stem and the row, such as made0.png and made3.png.
    const fs::path png = dir / (timFile.stem().string() + std::to_string(clut) + ".png");
    const Result r = RunCli({"tim2png", timFile.string(), png.string(), "--clut", std::to_string(clut)});
    ASSERT_EQ(r.Code, 0) << r.Err;
    ExpectRgb8Png(png);
    const std::string tim = ReadText(timFile);
    vu2::Bitmap expected;
    // The core's TimToBitmap decodes the same bytes with the same row; an empty bitmap fails the
    // check below.
    vu2::TimToBitmap(std::span(reinterpret_cast<const uint8_t*>(tim.data()), tim.size()), clut, expected);
    ASSERT_FALSE(expected.Empty());
    ExpectSamePicture(ReadPicture(png), expected);
}

TEST_F(Cli, Tim2PngDecodesAsTheWindowDoes)
{
    // A texture at 4 bits with a 256-colour CLUT: row 3 picks colours 48 to 63.
    const fs::path made = Dir() / "made.tim";
    ASSERT_EQ(RunCli({"tim", Sample("PC_SAMPLE.DAT"), "1", made.string(), "--depth", "4", "--palette", "2"}).Code, 0);
    ExpectTim2PngDecodesAsTheWindowDoes(Dir(), made, 0);
    ExpectTim2PngDecodesAsTheWindowDoes(Dir(), made, 3);
    // Rows 0 and 3 give different pictures.
    EXPECT_TRUE(ReadPicture(Dir() / "made0.png") != ReadPicture(Dir() / "made3.png"));
}

// A decoder of the test's own for TIM files with 4-, 8- or 16-bit pixels,
// written from the format and the display's colour rule, not from the code
// under test: the colour of pixel (x, y) with CLUT row `clut`.
uint32_t IndependentPixel(const std::string& tim, int x, int y, int clut)
{
    const uint32_t flags = U32(tim, 4);
    size_t colours = 0;
    size_t image = 8;
    // Only flags 8 and 9 carry a CLUT, whose colours start at byte 20 after the 8-byte file header
    // and the 12-byte block header; the image block then follows at 8 plus the CLUT's length.
    if (flags == 8 || flags == 9) {
        colours = 8 + 12;
        image = 8 + U32(tim, 8);
    }
    const size_t units = U16(tim, image + 8); // 16-bit units per row
    const size_t pixels = image + 12;
    // A row is units 16-bit words long, so row y starts units * 2 * y bytes after the pixels
    // begin.
    const size_t row = pixels + 2 * units * static_cast<size_t>(y);
    uint16_t w = 0;
    // Flags 2 reads the word directly, flags 8 a nibble, any other value one byte a pixel.
    if (flags == 2) {
        w = U16(tim, row + 2 * static_cast<size_t>(x));
    } else if (flags == 8) {
        const uint8_t byte = static_cast<uint8_t>(tim.at(row + static_cast<size_t>(x) / 2));
        const int index = x % 2 == 0 ? byte & 0x0F : byte >> 4; // the left pixel is the low nibble
        // 16 colours a row at 4 bits, so row clut starts at colour clut * 16.
        w = U16(tim, colours + 2 * static_cast<size_t>(clut * 16 + index));
    } else {
        const int index = static_cast<uint8_t>(tim.at(row + static_cast<size_t>(x)));
        // 256 colours a row at 8 bits.
        w = U16(tim, colours + 2 * static_cast<size_t>(clut * 256 + index));
    }
    // Five bits per channel in the top of each byte; green and blue carry the
    // top three bits of the channel below them in their low bits.
    const uint32_t r = w & 0x1F, g = (w >> 5) & 0x1F, b = (w >> 10) & 0x1F;
    // For white, word 0x7FFF, each five-bit field is 31: red 31 << 3 = 248, green 248 | 31 >> 2 =
    // 255, blue likewise 255.
    const uint32_t red = r << 3, green = (g << 3) | (r >> 2), blue = (b << 3) | (g >> 2);
    return red << 16 | green << 8 | blue;
}

TEST_F(Cli, Tim2PngDecodesPublicTimFiles)
{
    // Skipped when the folder is missing.
    if (!fs::is_directory(PublicTims()))
        GTEST_SKIP() << "the public TIM files are not at " << PublicTims()
                     << " (testdata/public_tims beside the project); nothing to decode";
    const struct {
        const char* file;
        int width, height;
    } files[] = {
        {"nolibgs_TIM4.tim", 64, 128},
        {"nolibgs_TIM8.tim", 64, 128},
        {"nolibgs_TIM16.tim", 64, 128},
        {"psn00bsdk_lamelotl16c.tim", 192, 256},
        {"psn00bsdk_bungirl.tim", 128, 128},
        {"psn00bhello_texture.tim", 128, 128},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        const fs::path timFile = PublicTims() / f.file;
        ASSERT_TRUE(fs::is_regular_file(timFile)) << timFile;
        const fs::path png = Dir() / (timFile.stem().string() + ".png");
        const Result r = RunCli({"tim2png", timFile.string(), png.string()});
        ASSERT_EQ(r.Code, 0) << r.Err;
        ExpectRgb8Png(png);
        const QImage shown = ReadPicture(png);
        ASSERT_EQ(shown.width(), f.width);
        ASSERT_EQ(shown.height(), f.height);
        const std::string tim = ReadText(timFile);
        int differing = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                differing += (shown.pixel(x, y) & 0xFFFFFFu) != IndependentPixel(tim, x, y, 0);
        EXPECT_EQ(differing, 0);
    }
}

struct PngCase {
    const char* Name;
    const char* File;
    std::vector<std::string> Args; // image number and options
    int Width, Height;
};

void PrintTo(const PngCase& c, std::ostream* os)
{
    *os << c.Name;
}

class PngExport : public Cli, public ::testing::WithParamInterface<PngCase> { };

TEST_P(PngExport, HasTheSizeTheWindowShows)
{
    const PngCase& c = GetParam();
    const fs::path out = Dir() / "out.png";
    // png, FILE, IMAGE, OUT, then the remaining options.
    std::vector<std::string> args = {"png", Sample(c.File), c.Args.front(), out.string()};
    args.insert(args.end(), c.Args.begin() + 1, c.Args.end());
    const Result r = RunCli(args);
    ASSERT_EQ(r.Code, 0) << r.Err;
    ExpectRgb8Png(out);
    const QImage image = ReadPicture(out);
    EXPECT_EQ(image.width(), c.Width);
    EXPECT_EQ(image.height(), c.Height);
}

// Widths are in pixels: a 64-unit texture is 256 pixels wide at 4 bits, 128 at 8 and 64 at 16.
INSTANTIATE_TEST_SUITE_P(Samples, PngExport,
    ::testing::Values(PngCase{"Texture4bpp", "PC_SAMPLE.DAT", {"1", "--depth", "4", "--palette", "2"}, 256, 128},
        PngCase{"Texture8bpp", "PC_SAMPLE.DAT", {"1", "--depth", "8"}, 128, 128},
        PngCase{"Texture16bpp", "PC_SAMPLE.DAT", {"1"}, 64, 128},
        PngCase{"CompressedRaw", "PC_SAMPLE.DAT", {"4"}, 320, 240},
        PngCase{"OwnColours", "PC_SAMPLE.DAT", {"5", "--depth", "16"}, 256, 256},
        PngCase{"NoColours", "PS1_SAMPLE.DAT", {"5", "--platform", "ps1"}, 320, 240},
        PngCase{"ItemBank", "ITEM.DAT", {"4"}, 128, 64},
        PngCase{"FileBank", "FILE.DAT", {"3", "--depth", "4", "--clut", "15"}, 256, 96},
        PngCase{"BarePicture", "PICTURE.PXL", {"1"}, 320, 240}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST_F(Cli, PngMatchesTheOtherExports)
{
    // A texture: the PNG is its TIM decoded with the same CLUT row.
    const fs::path tim = Dir() / "t.tim", viaTim = Dir() / "via-tim.png", direct = Dir() / "direct.png";
    const std::string pc = Sample("PC_SAMPLE.DAT");
    ASSERT_EQ(RunCli({"tim", pc, "2", tim.string(), "--depth", "8", "--palette", "1"}).Code, 0);
    // Same depth, palette and row, once through a TIM and once directly.
    ASSERT_EQ(RunCli({"tim2png", tim.string(), viaTim.string(), "--clut", "5"}).Code, 0);
    ASSERT_EQ(RunCli({"png", pc, "2", direct.string(), "--depth", "8", "--palette", "1", "--clut", "5"}).Code, 0);
    ExpectSamePicture(ReadPicture(direct), ReadPicture(viaTim));

    // A raw picture: the PNG holds the BMP's pixels.
    const fs::path bmp = Dir() / "p.bmp", png = Dir() / "p.png";
    ASSERT_EQ(RunCli({"bmp", Sample("PICTURE.PXL"), "1", bmp.string()}).Code, 0);
    ASSERT_EQ(RunCli({"png", Sample("PICTURE.PXL"), "1", png.string()}).Code, 0);
    // A 54-byte header plus 320 x 240 pixels of three bytes, 230400.
    EXPECT_EQ(fs::file_size(bmp), 54u + 230400u);
    ExpectSamePicture(ReadPicture(png), ReadPicture(bmp));
}

TEST_F(Cli, PngAllCluts)
{
    const std::string pc = Sample("PC_SAMPLE.DAT");
    struct Case {
        const char* Depth;
        const char* Palette;
        int Rows;
    };
    // 256 x 1 colours: 16 rows at 4 bits; 16 x 16 colours: 1 row at 4 bits, 16 at 8.
    for (const Case& c : {Case{"4", "2", 16}, Case{"4", "1", 1}, Case{"8", "1", 16}, Case{"8", "2", 1}}) {
        SCOPED_TRACE(std::string(c.Depth) + " bits, palette " + c.Palette);
        const fs::path dir = Dir() / (std::string(c.Depth) + "-" + c.Palette);
        fs::create_directories(dir);
        const Result r = RunCli(
            {"png", pc, "1", (dir / "pic.png").string(), "--depth", c.Depth, "--palette", c.Palette, "--all-cluts"});
        ASSERT_EQ(r.Code, 0) << r.Err;
        std::set<std::string> written;
        for (const auto& item : fs::directory_iterator(dir))
            written.insert(item.path().filename().string());
        // One file per row, named with a two-digit row such as pic-clut00.png, and one output line
        // per file.
        EXPECT_EQ(written.size(), static_cast<size_t>(c.Rows));
        EXPECT_EQ(written.count("pic-clut00.png"), 1u);
        EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), c.Rows) << r.Out;
    }

    // Each file is the picture with its own row.
    const fs::path single = Dir() / "row3.png";
    ASSERT_EQ(RunCli({"png", pc, "1", single.string(), "--depth", "4", "--palette", "2", "--clut", "3"}).Code, 0);
    // Each file matches a single export with --clut at that row, and neighbouring rows differ.
    ExpectSamePicture(ReadPicture(Dir() / "4-2" / "pic-clut03.png"), ReadPicture(single));
    EXPECT_TRUE(ReadPicture(Dir() / "4-2" / "pic-clut03.png") != ReadPicture(Dir() / "4-2" / "pic-clut04.png"));
}

// The colour words of a raw picture with bit 15 cleared: all that survives a trip through 24-bit colours.
std::string Without15thBits(std::string raw)
{
    // Bit 15 is the top bit of each little-endian word's second byte, so every odd-index byte is
    // masked with 0x7F.
    for (size_t i = 1; i < raw.size(); i += 2)
        raw[i] = static_cast<char>(raw[i] & 0x7F);
    return raw;
}

TEST_F(Cli, BmpRoundTripKeepsEverythingButBit15)
{
    // A bare picture with bit 15 set in some words.
    const std::string pxl = Copy("PICTURE.PXL");
    std::string marked = ReadText(pxl);
    // Sets bit 15 in every seventh word: 14 bytes apart, each a high byte.
    for (size_t i = 1; i < marked.size(); i += 14)
        marked[i] = static_cast<char>(marked[i] | 0x80);
    WriteText(pxl, marked);
    const fs::path bmp = Dir() / "p.bmp";
    ASSERT_EQ(RunCli({"bmp", pxl, "1", bmp.string()}).Code, 0);
    Result r = RunCli({"replace-bmp", pxl, "1", bmp.string(), "--backup", "off"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    // Through the BMP only bit 15 is lost.
    EXPECT_TRUE(ReadText(pxl) == Without15thBits(marked));

    // A compressed raw entry of an archive comes back encoded as it was.
    const std::string archive = Copy("PC_SAMPLE.DAT");
    ASSERT_EQ(RunCli({"bmp", archive, "4", bmp.string()}).Code, 0);
    r = RunCli({"replace-bmp", archive, "4", bmp.string(), "--backup", "off"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    // A compressed raw entry exported and replaced leaves the archive byte-identical.
    EXPECT_TRUE(ReadText(archive) == ReadText(Samples() / "PC_SAMPLE.DAT"));
}

TEST_F(Cli, ReplacePngOnARawPicture)
{
    const std::string archive = Copy("PC_SAMPLE.DAT");
    const fs::path png = Dir() / "p.png";
    ASSERT_EQ(RunCli({"png", archive, "4", png.string()}).Code, 0);
    Result r = RunCli({"replace-png", archive, "4", png.string(), "--backup", "off"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_TRUE(ReadText(archive) == ReadText(Samples() / "PC_SAMPLE.DAT"));

    // A picture from another program: the nearest colour words; only full transparency counts.
    QImage drawn(320, 240, QImage::Format_ARGB32);
    drawn.fill(qRgb(0xC8, 0x64, 0x32));
    drawn.setPixel(0, 0, qRgb(0xFF, 0xFF, 0xFF));
    // Alpha 0x20 is not full transparency, so this pixel is taken as a colour.
    drawn.setPixel(319, 239, qRgba(0x07, 0x08, 0xF0, 0x20));
    const fs::path edited = Dir() / "edited.png";
    ASSERT_TRUE(drawn.save(QString::fromStdString(edited.string()), "PNG"));
    const std::string pxl = Copy("PICTURE.PXL");
    r = RunCli({"replace-png", pxl, "1", edited.string(), "--backup", "off"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const std::string raw = ReadText(pxl);
    // 320 x 240 words of two bytes.
    ASSERT_EQ(raw.size(), 153600u);
    // White becomes 0x7FFF, every five-bit field at its largest.
    EXPECT_EQ(U16(raw, 0), 0x7FFF);
    EXPECT_EQ(U16(raw, 2), vu2::WordFromColour(0xC8, 0x64, 0x32));
    // Red 7 is nearer to 8 than to 0 (green shows red's top bits, so green stays 8).
    EXPECT_EQ(U16(raw, raw.size() - 2), (0xF0 >> 3) << 10 | 1 << 5 | 1);

    // Only 320 x 240 pictures are taken.
    const std::string before = ReadText(pxl);
    ASSERT_TRUE(drawn.copy(0, 0, 64, 64).save(QString::fromStdString(edited.string()), "PNG"));
    r = RunCli({"replace-png", pxl, "1", edited.string(), "--backup", "off"});
    EXPECT_EQ(r.Code, 1);
    // The refusal names the size it got.
    EXPECT_NE(r.Err.find("64 x 64"), std::string::npos) << r.Err;
    EXPECT_TRUE(ReadText(pxl) == before);
}

struct RoundTripCase {
    const char* Name;
    const char* File;
    std::vector<std::string> Args; // image number and options
};

void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.Name;
}

class TimRoundTrip : public Cli, public ::testing::WithParamInterface<RoundTripCase> { };

// Exports a TIM and replaces with it under the same options; the file must come out
// byte-identical, with no backup.
TEST_P(TimRoundTrip, ExtractThenReplaceLeavesTheFileAsItWas)
{
    const RoundTripCase& c = GetParam();
    const std::string file = Copy(c.File);
    const fs::path tim = Dir() / "t.tim";
    std::vector<std::string> extract = {"tim", file, c.Args.front(), tim.string()};
    std::vector<std::string> replace = {"replace-tim", file, c.Args.front(), tim.string(), "--backup", "off"};
    // The options after the image number go on both commands.
    for (auto* args : {&extract, &replace})
        args->insert(args->end(), c.Args.begin() + 1, c.Args.end());
    Result r = RunCli(extract);
    ASSERT_EQ(r.Code, 0) << r.Err;
    r = RunCli(replace);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_TRUE(ReadText(file) == ReadText(Samples() / c.File));
    EXPECT_FALSE(fs::exists(file + ".bak"));
}

INSTANTIATE_TEST_SUITE_P(Samples, TimRoundTrip,
    ::testing::Values(RoundTripCase{"TextureWithPalette", "PC_SAMPLE.DAT", {"1", "--depth", "4", "--palette", "1"}},
        RoundTripCase{"Texture16bpp", "PC_SAMPLE.DAT", {"2"}},
        RoundTripCase{"CompressedTiled", "PC_SAMPLE.DAT", {"3", "--depth", "8", "--palette", "2"}},
        RoundTripCase{"OwnColours", "PC_SAMPLE.DAT", {"5"}}, RoundTripCase{"NoColours", "PC_SAMPLE.DAT", {"6"}},
        RoundTripCase{
            "Ps1Compressed4bpp", "PS1_SAMPLE.DAT", {"6", "--depth", "4", "--palette", "2", "--platform", "ps1"}},
        RoundTripCase{"ItemBankDefault", "ITEM.DAT", {"1"}},
        RoundTripCase{"FileBankPalette", "FILE.DAT", {"3", "--depth", "8", "--palette", "2"}}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST_F(Cli, ReplaceTimWritesABankTextureAndItsPalette)
{
    const std::string bank = Copy("ITEM.DAT");
    const std::string original = ReadText(bank);
    const fs::path tim = Dir() / "t.tim", again = Dir() / "again.tim";
    ASSERT_EQ(RunCli({"tim", bank, "3", tim.string(), "--palette", "1"}).Code, 0);
    // One colour of the CLUT (the block starts at byte 8, its colours at 20) and one pixel.
    std::string edited = ReadText(tim);
    // Byte 20 is the first CLUT colour; 8 + 524 + 12 is the first pixel byte, after the file
    // header, the CLUT block of 12 + 256 * 2 bytes and the image block's header.
    edited[20] = static_cast<char>(edited[20] ^ 0x1F);
    edited[8 + 524 + 12] = static_cast<char>(edited[8 + 524 + 12] ^ 0x55);
    WriteText(tim, edited);
    Result r = RunCli({"replace-tim", bank, "3", tim.string(), "--palette", "1", "--backup", "off"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    ASSERT_EQ(RunCli({"tim", bank, "3", again.string(), "--palette", "1"}).Code, 0);
    EXPECT_TRUE(ReadText(again) == edited);
    const std::string after = ReadText(bank);
    ASSERT_EQ(after.size(), original.size());
    // Image 3 lies at 0x5000 and palette 1 at 0x2000; nothing else moves.
    size_t changed = 0;
    // Exactly two bytes differ: one inside palette 1's 512 bytes at 0x2000 and one inside image
    // 3's 8192 bytes at 0x5000.
    for (size_t i = 0; i < after.size(); ++i)
        if (after[i] != original[i]) {
            ++changed;
            EXPECT_TRUE((i >= 0x2000 && i < 0x2200) || (i >= 0x5000 && i < 0x7000)) << i;
        }
    EXPECT_EQ(changed, 2u);

    // A TIM whose image does not fill the bank's slot is refused before anything is written.
    ASSERT_EQ(RunCli({"tim", Sample("PC_SAMPLE.DAT"), "1", tim.string(), "--depth", "8", "--palette", "2"}).Code, 0);
    r = RunCli({"replace-tim", bank, "1", tim.string()});
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("8192"), std::string::npos) << r.Err;
    EXPECT_TRUE(ReadText(bank) == after);
    EXPECT_FALSE(fs::exists(bank + ".bak"));
}

TEST_F(Cli, ListShowsBanksAndBarePictures)
{
    json j = ListJson(Sample("ITEM.DAT"));
    const json& item = j.at("rows");
    ASSERT_EQ(item.size(), 8u);
    EXPECT_EQ(item[0].get<Row>(), (Row{"1", "TIM Image", "0x0000", "0x2000", "64x64"}));
    EXPECT_EQ(item[1].get<Row>(), (Row{"2", "Palette", "0x2000", "0x200", "256x1"}));
    EXPECT_EQ(item[2][2], "0x2800");
    EXPECT_EQ(item[3][2], "0x4800");
    // Bank textures list as TIM#n without a size; palettes by number and size.
    EXPECT_EQ(j.at("images").get<Lines>(), (Lines{"TIM#1", "TIM#2", "TIM#3", "TIM#4"}));
    EXPECT_EQ(j.at("palettes").get<Lines>(), (Lines{"1|256x1", "2|256x1", "3|256x1", "4|256x1"}));

    j = ListJson(Sample("FILE.DAT"));
    ASSERT_EQ(j.at("rows").size(), 6u);
    EXPECT_EQ(j.at("rows")[1].get<Row>(), (Row{"2", "Palette", "0x3000", "0x200", "256x1"}));
    EXPECT_EQ(j.at("rows")[2].get<Row>(), (Row{"3", "TIM Image", "0x3800", "0x3000", "64x96"}));

    j = ListJson(Sample("PICTURE.PXL"));
    // A bare picture is a single raw image row.
    EXPECT_EQ(j.at("rows"), json::array({Row{"1", "RAW Image", "0x0000", "0x25800", "W:320|H:240"}}));
    EXPECT_EQ(j.at("images").get<Lines>(), Lines{"RAW|320x240"});
    EXPECT_TRUE(j.at("palettes").empty());
}

TEST_F(Cli, EntriesOfBanksAndBarePictures)
{
    const std::string bank = Copy("ITEM.DAT");
    const std::string original = ReadText(bank);
    const fs::path palette = Dir() / "palette", small = Dir() / "small";
    ASSERT_EQ(RunCli({"extract", bank, "4", palette.string()}).Code, 0);
    // Entry 4 is the 512 bytes at 0x4800.
    EXPECT_TRUE(ReadText(palette) == original.substr(0x4800, 512));
    Result r = RunCli({"replace", bank, "4", palette.string(), "--backup", "off"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    // Same-size bytes put back leave the bank as it was.
    EXPECT_TRUE(ReadText(bank) == original);
    // Records have fixed places: data of another size is refused.
    WriteText(small, std::string(100, 'x'));
    r = RunCli({"replace", bank, "4", small.string(), "--backup", "off"});
    EXPECT_EQ(r.Code, 1);
    // Another size is refused, the message naming the 512 bytes required.
    EXPECT_NE(r.Err.find("512"), std::string::npos) << r.Err;
    EXPECT_TRUE(ReadText(bank) == original);

    const std::string pxl = Copy("PICTURE.PXL");
    const fs::path picture = Dir() / "picture";
    ASSERT_EQ(RunCli({"extract", pxl, "1", picture.string()}).Code, 0);
    EXPECT_TRUE(ReadText(picture) == ReadText(pxl));
    r = RunCli({"replace", pxl, "1", picture.string(), "--backup", "off"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_TRUE(ReadText(pxl) == ReadText(picture));
    r = RunCli({"extract", pxl, "2", picture.string()});
    EXPECT_EQ(r.Code, 1);
    // A bare picture has one entry, so 2 lies outside 1..1.
    EXPECT_NE(r.Err.find("1..1"), std::string::npos) << r.Err;

    const fs::path all = Dir() / "all";
    r = RunCli({"extract-all", Sample("FILE.DAT"), all.string()});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const json manifest = json::parse(ReadText(all / "manifest.json"));
    ASSERT_EQ(manifest.size(), 6u);
    // FILE.DAT's six entries are named as an archive's are; the first, a texture, is 12288 bytes.
    EXPECT_EQ(manifest[0].at("file"), "001-TIM_Image.bin");
    EXPECT_EQ(manifest[0].at("size"), 12288);
    EXPECT_EQ(manifest[5].at("file"), "006-Palette.bin");
}

// --- PNG round trip ---------------------------------------------------------

struct PngSampleCase {
    const char* Name;
    const char* File;
    std::vector<std::string> Options;
};

void PrintTo(const PngSampleCase& c, std::ostream* os)
{
    *os << c.Name;
}

class PngFolderRoundTrip : public Cli, public ::testing::WithParamInterface<PngSampleCase> { };

// Every picture out and back in with its manifest hashes cleared, so each PNG
// goes through the mapping: nothing may change, nothing is written.
TEST_P(PngFolderRoundTrip, UnchangedPngsLeaveTheFileByteIdentical)
{
    const PngSampleCase& c = GetParam();
    const std::string file = Copy(c.File);
    const fs::path dir = Dir() / "pngs";
    std::vector<std::string> args = {"export-pngs", file, dir.string()};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    Result r = RunCli(args);
    ASSERT_EQ(r.Code, 0) << r.Err;
    json manifest = json::parse(ReadText(dir / "manifest.json"));
    ASSERT_FALSE(manifest.at("images").empty());
    for (json& image : manifest.at("images")) {
        EXPECT_TRUE(fs::exists(dir / image.at("file").get<std::string>())) << image;
        // In every line hash gets a value no export wrote and png_hash goes, so no PNG can be
        // passed over by its hash.
        image["hash"] = "edited";
        image.erase("png_hash");
    }
    WriteText(dir / "manifest.json", manifest.dump());

    std::vector<std::string> import = {"import-pngs", file, dir.string(), "--json"};
    // The PS1 sample needs its platform on import too.
    if (std::string(c.File) == "PS1_SAMPLE.DAT")
        import.insert(import.end(), {"--platform", "ps1"});
    r = RunCli(import);
    ASSERT_EQ(r.Code, 0) << r.Err << r.Out;
    const json out = json::parse(r.Out);
    // written is false and every line unchanged: nothing reached the file.
    EXPECT_FALSE(out.at("written").get<bool>());
    ASSERT_EQ(out.at("images").size(), manifest.at("images").size());
    for (const json& line : out.at("images"))
        EXPECT_EQ(line.at("status"), "unchanged") << line;
    EXPECT_TRUE(ReadText(file) == ReadText(Samples() / c.File));
    EXPECT_FALSE(fs::exists(file + ".bak"));
}

INSTANTIATE_TEST_SUITE_P(Samples, PngFolderRoundTrip,
    ::testing::Values(PngSampleCase{"Archive", "PC_SAMPLE.DAT", {}},
        PngSampleCase{
            "ArchiveAt4BitsWithAlpha", "PC_SAMPLE.DAT", {"--depth", "4", "--palette", "2", "--clut", "3", "--alpha"}},
        PngSampleCase{"ArchiveAt8Bits", "PC_SAMPLE.DAT", {"--depth", "8", "--palette", "1"}},
        PngSampleCase{"Ps1Archive", "PS1_SAMPLE.DAT", {"--platform", "ps1", "--alpha"}},
        PngSampleCase{"ItemBank", "ITEM.DAT", {}}, PngSampleCase{"FileBankAt4Bits", "FILE.DAT", {"--depth", "4"}},
        PngSampleCase{"BarePicture", "PICTURE.PXL", {"--alpha"}}),
    [](const auto& param) { return std::string(param.param.Name); });

void SetPixel(const fs::path& png, int x, int y, QRgb colour)
{
    // Loads, sets one pixel and saves as PNG under the same name.
    QImage image = ReadPicture(png);
    image.setPixel(x, y, colour);
    ASSERT_TRUE(image.save(QString::fromStdString(png.string()), "PNG"));
}

TEST_F(Cli, ImportPngsPutsBackOnlyEditedPicturesOrNothing)
{
    const std::string file = Copy("PC_SAMPLE.DAT");
    const std::string original = ReadText(file);
    const fs::path dir = Dir() / "pngs";
    ASSERT_EQ(RunCli({"export-pngs", file, dir.string()}).Code, 0);
    // A colour a 16-bit word shows exactly.
    SetPixel(dir / "image-001.png", 5, 7, qRgb(0xF8, 0x07, 0xF8));
    // A picture of another size is refused, and with it the whole import.
    ASSERT_TRUE(ReadPicture(dir / "image-002.png")
                    .copy(0, 0, 10, 10)
                    .save(QString::fromStdString((dir / "image-002.png").string()), "PNG"));
    // The picture of another size refuses the whole import: status 1, nothing written, no backup.
    Result r = RunCli({"import-pngs", file, dir.string()});
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Out.find("image-002.png (image 2): refused ("), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("10 x 10"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("nothing was written"), std::string::npos) << r.Out;
    EXPECT_TRUE(ReadText(file) == original);
    EXPECT_FALSE(fs::exists(file + ".bak"));

    // Image 2 exported afresh over the cut PNG, so only image 1 differs now.
    ASSERT_EQ(RunCli({"png", Sample("PC_SAMPLE.DAT"), "2", (dir / "image-002.png").string()}).Code, 0);
    r = RunCli({"import-pngs", file, dir.string(), "--dry-run"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    // The dry run reports the change and writes nothing.
    EXPECT_NE(r.Out.find("image-001.png (image 1): imported (1 pixels changed)"), std::string::npos) << r.Out;
    EXPECT_TRUE(ReadText(file) == original);

    r = RunCli({"import-pngs", file, dir.string()});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Out.find("1 imported, 5 unchanged, 0 refused; the file was rewritten once"), std::string::npos)
        << r.Out;
    // Without --backup the import made a backup of the file as it was.
    EXPECT_TRUE(ReadText(file + ".bak") == original);
    const fs::path again = Dir() / "again.png";
    ASSERT_EQ(RunCli({"png", file, "1", again.string()}).Code, 0);
    const QImage edited = ReadPicture(dir / "image-001.png").convertToFormat(QImage::Format_RGB32);
    // The edited PNG comes back exactly: fields 31, 0, 31 give red 248, green 0 << 3 | 31 >> 2 = 7
    // and blue 248 | 0 >> 2 = 248.
    EXPECT_TRUE(ReadPicture(again).convertToFormat(QImage::Format_RGB32) == edited);
}

// A 320 x 240 picture inside a "Compress Data" entry without colours of its
// own: one edited pixel goes back, and the entry keeps the words that make it
// a picture, so the image list stays as it was.
TEST_F(Cli, EditedPictureWithoutItsOwnColoursStaysListed)
{
    // PC image 6 and PS1 image 5, each a 320 x 240 picture in a Compress Data entry.
    for (const auto& [sample, image, platform] :
        {std::tuple{"PC_SAMPLE.DAT", 6, "pc"}, std::tuple{"PS1_SAMPLE.DAT", 5, "ps1"}}) {
        SCOPED_TRACE(sample);
        const std::string file = Copy(sample);
        const fs::path dir = Dir() / (std::string(platform) + "-pngs");
        ASSERT_EQ(RunCli({"export-pngs", file, dir.string(), "--platform", platform}).Code, 0);
        const json before = json::parse(RunCli({"list", file, "--json", "--platform", platform}).Out).at("images");
        char name[32];
        // Gives image-006.png for image 6.
        std::snprintf(name, sizeof name, "image-%03d.png", image);
        SetPixel(dir / name, 100, 50, qRgb(0xF8, 0x07, 0xF8));
        Result r = RunCli({"import-pngs", file, dir.string(), "--platform", platform, "--backup", "off"});
        ASSERT_EQ(r.Code, 0) << r.Err << r.Out;
        EXPECT_NE(r.Out.find("imported (1 pixels changed)"), std::string::npos) << r.Out;
        // The image list after the import matches the list before.
        EXPECT_EQ(json::parse(RunCli({"list", file, "--json", "--platform", platform}).Out).at("images"), before);
        const fs::path again = Dir() / "again.png";
        ASSERT_EQ(RunCli({"png", file, std::to_string(image), again.string(), "--platform", platform}).Code, 0);
        EXPECT_TRUE(ReadPicture(again).convertToFormat(QImage::Format_RGB32)
            == ReadPicture(dir / name).convertToFormat(QImage::Format_RGB32));
    }
}

// A pixel is changed exactly when it differs from what the export wrote:
// erased in an export without alpha, one pixel; transparent pixels painted
// opaque black in an export with alpha, each of them.
TEST_F(Cli, ImportCountsPixelsThatDifferFromTheExport)
{
    const std::string file = Copy("PC_SAMPLE.DAT");
    const fs::path plain = Dir() / "plain", alpha = Dir() / "alpha";
    ASSERT_EQ(RunCli({"export-pngs", file, plain.string()}).Code, 0);
    ASSERT_EQ(RunCli({"export-pngs", file, alpha.string(), "--alpha"}).Code, 0);

    QImage erased = ReadPicture(plain / "image-001.png").convertToFormat(QImage::Format_ARGB32);
    // A pixel that is not black, so not a transparent one written as black.
    int column = 0;
    // Finds the first column of row 7 that is not black, so the erased pixel cannot be a
    // transparent one exported as black.
    while ((erased.pixel(column, 7) & 0xFFFFFFu) == 0)
        ++column;
    // Fully transparent, in a PNG exported without alpha.
    erased.setPixel(column, 7, qRgba(0, 0, 0, 0));
    ASSERT_TRUE(erased.save(QString::fromStdString((plain / "image-001.png").string()), "PNG"));
    Result r = RunCli({"import-pngs", file, plain.string(), "--dry-run"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Out.find("image-001.png (image 1): imported (1 pixels changed)"), std::string::npos) << r.Out;

    QImage painted = ReadPicture(alpha / "image-001.png").convertToFormat(QImage::Format_ARGB32);
    int transparent = 0;
    // Every transparent pixel of the alpha export becomes opaque black and is counted.
    for (int y = 0; y < painted.height(); ++y)
        for (int x = 0; x < painted.width(); ++x)
            if (qAlpha(painted.pixel(x, y)) == 0) {
                painted.setPixel(x, y, qRgba(0, 0, 0, 255));
                ++transparent;
            }
    ASSERT_GT(transparent, 1);
    ASSERT_TRUE(painted.save(QString::fromStdString((alpha / "image-001.png").string()), "PNG"));
    r = RunCli({"import-pngs", file, alpha.string(), "--dry-run"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    // Each painted pixel counts as one change.
    EXPECT_NE(r.Out.find("image-001.png (image 1): imported (" + std::to_string(transparent) + " pixels changed)"),
        std::string::npos)
        << r.Out;
}

TEST_F(Cli, PngWithAlphaMarksTheTransparentWord)
{
    const std::string pxl = Copy("PICTURE.PXL");
    std::string raw = ReadText(pxl);
    raw[0] = raw[1] = 0; // the transparent word
    raw[2] = 0;
    raw[3] = static_cast<char>(0x80); // opaque black
    WriteText(pxl, raw);
    const fs::path png = Dir() / "a.png";
    ASSERT_EQ(RunCli({"png", pxl, "1", png.string(), "--alpha"}).Code, 0);
    const QImage image = ReadPicture(png);
    // With --alpha the PNG has an alpha channel: word 0 comes out fully transparent and word 1
    // opaque black.
    ASSERT_TRUE(image.hasAlphaChannel());
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(image.pixel(1, 0), qRgba(0, 0, 0, 255));
    // Back unchanged; then an opaque black pixel stays opaque and a cleared one turns transparent.
    Result r = RunCli({"replace-png", pxl, "1", png.string(), "--alpha", "--backup", "off"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Out.find("unchanged"), std::string::npos) << r.Out;
    // Pixel 0 painted opaque black must store 0x8000; pixel 2 made fully transparent stores
    // 0x0000, its colour 9, 9, 9 ignored.
    SetPixel(png, 0, 0, qRgba(0, 0, 0, 255));
    SetPixel(png, 2, 0, qRgba(9, 9, 9, 0));
    r = RunCli({"replace-png", pxl, "1", png.string(), "--alpha", "--backup", "off"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const std::string now = ReadText(pxl);
    EXPECT_EQ(U16(now, 0), 0x8000);
    EXPECT_EQ(U16(now, 4), 0x0000);
    // Every word from the fourth on stays as it was.
    EXPECT_EQ(now.substr(6), raw.substr(6));
}

TEST_F(Cli, ReplacePngMapsOntoTheClutOrBuildsANewRow)
{
    const std::string bank = Copy("ITEM.DAT");
    const fs::path png = Dir() / "t.png";
    ASSERT_EQ(RunCli({"png", bank, "1", png.string()}).Code, 0);
    // Red 1: red is a five-bit field shifted up by three, always a multiple of 8, so no word shows
    // this colour exactly.
    SetPixel(png, 0, 0, qRgb(1, 254, 3));
    // --strict refuses a colour it cannot show exactly, and writes nothing.
    Result r = RunCli({"replace-png", bank, "1", png.string(), "--strict"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("exact colours"), std::string::npos) << r.Err;
    EXPECT_TRUE(ReadText(bank) == ReadText(Samples() / "ITEM.DAT"));
    r = RunCli({"replace-png", bank, "1", png.string(), "--backup", "off"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    // Without --strict the colour goes to the nearest one the CLUT holds.
    EXPECT_NE(r.Out.find("1 approximated"), std::string::npos) << r.Out;
    // A new row: the bank's other textures are shown with the same palette.
    const std::string mapped = ReadText(bank);
    r = RunCli({"replace-png", bank, "1", png.string(), "--new-clut", "--backup", "off"});
    EXPECT_EQ(r.Code, 1);
    // --new-clut would change the colours of images 2, 3 and 4, which share the row; the refusal
    // names them and --recolour-shared.
    EXPECT_NE(r.Err.find("images 2, 3, 4"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("--recolour-shared"), std::string::npos) << r.Err;
    EXPECT_TRUE(ReadText(bank) == mapped);
    r = RunCli({"replace-png", bank, "1", png.string(), "--new-clut", "--recolour-shared", "--backup", "off"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    // With --recolour-shared the row is written, and the shared images are still named on stderr.
    EXPECT_NE(r.Out.find("new CLUT row"), std::string::npos) << r.Out;
    EXPECT_NE(r.Err.find("images 2, 3, 4"), std::string::npos) << r.Err;
}

// Shown at a depth and palette other than the window's first view, the row
// still colours the archive's other textures: they are named, not recoloured
// silently.
TEST_F(Cli, NewClutRowNamesTexturesSharingItUnderTheChosenPalette)
{
    const std::string file = Copy("PC_SAMPLE.DAT");
    const std::string original = ReadText(file);
    const fs::path png = Dir() / "t.png", before2 = Dir() / "before2.png", after2 = Dir() / "after2.png";
    // The view every command here uses: 4 bits, palette 1.
    const std::vector<std::string> view = {"--depth", "4", "--palette", "1"};
    // Appends the view's options to the arguments given.
    auto with = [&view](std::vector<std::string> args) {
        args.insert(args.end(), view.begin(), view.end());
        return args;
    };
    ASSERT_EQ(RunCli(with({"png", file, "1", png.string()})).Code, 0);
    ASSERT_EQ(RunCli(with({"png", file, "2", before2.string()})).Code, 0);
    SetPixel(png, 0, 0, qRgb(1, 254, 3));
    Result r = RunCli(with({"replace-png", file, "1", png.string(), "--new-clut"}));
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("images 2"), std::string::npos) << r.Err;
    EXPECT_TRUE(ReadText(file) == original);
    r = RunCli(with({"replace-png", file, "1", png.string(), "--new-clut", "--recolour-shared"}));
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Err.find("images 2"), std::string::npos) << r.Err;
    ASSERT_EQ(RunCli(with({"png", file, "2", after2.string()})).Code, 0);
    // Image 2 now looks different under the shared row.
    EXPECT_TRUE(ReadPicture(before2) != ReadPicture(after2));
}

// A PNG exported before another command changed its picture is a difference
// against a picture the file no longer shows.
TEST_F(Cli, ImportPngsRefusesAnExportTheFileHasMovedOnFrom)
{
    const std::string file = Copy("PC_SAMPLE.DAT");
    const fs::path dir = Dir() / "pngs", one = Dir() / "one.png";
    ASSERT_EQ(RunCli({"export-pngs", file, dir.string()}).Code, 0);
    // Image 2 is changed by replace-png after the folder was exported.
    ASSERT_EQ(RunCli({"png", file, "2", one.string()}).Code, 0);
    SetPixel(one, 1, 1, qRgb(0xF8, 0x07, 0xF8));
    ASSERT_EQ(RunCli({"replace-png", file, "2", one.string(), "--backup", "off"}).Code, 0);
    const std::string changed = ReadText(file);
    // An edit to the stale PNG of image 2 must be refused, leaving the file as replace-png left
    // it.
    SetPixel(dir / "image-002.png", 3, 3, qRgb(0x07, 0xF8, 0x07));
    Result r = RunCli({"import-pngs", file, dir.string(), "--backup", "off"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Out.find("image 2 changed in the file since the export; export again"), std::string::npos) << r.Out;
    EXPECT_TRUE(ReadText(file) == changed);

    // A CLUT row export-pngs would refuse for the palette is refused the same way.
    json manifest = json::parse(ReadText(dir / "manifest.json"));
    // The line for image 2 gets a view whose CLUT row 999 does not exist.
    for (json& image : manifest.at("images"))
        if (image.at("image") == 2) {
            image["depth"] = 4;
            image["palette"] = 1;
            image["clut"] = 999;
        }
    WriteText(dir / "manifest.json", manifest.dump());
    r = RunCli({"import-pngs", file, dir.string(), "--backup", "off"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Out.find("no CLUT row 999; export again"), std::string::npos) << r.Out;
    EXPECT_TRUE(ReadText(file) == changed);
}

// Every PNG the manifest names and the folder lacks, and every PNG the folder
// holds that no line names, is reported; a refused run counts nothing as imported.
TEST_F(Cli, ImportPngsReportsWhatItLeftAlone)
{
    const std::string file = Copy("PC_SAMPLE.DAT");
    const std::string original = ReadText(file);
    const fs::path dir = Dir() / "pngs";
    ASSERT_EQ(RunCli({"export-pngs", file, dir.string()}).Code, 0);
    SetPixel(dir / "image-001.png", 5, 7, qRgb(0xF8, 0x07, 0xF8));
    // The rename leaves image-004.png missing and puts a name no line names in the folder.
    fs::rename(dir / "image-004.png", dir / "image-004 copy.png");
    // --strict makes the missing PNG a refusal: nothing is imported, and image 1 is reported not
    // written.
    Result r = RunCli({"import-pngs", file, dir.string(), "--strict", "--backup", "off"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Out.find("image-004.png (image 4): refused (no PNG"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("image-001.png (image 1): not written"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("0 imported"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find("1 imported"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("not named by the manifest, so not imported: image-004 copy.png"), std::string::npos) << r.Out;
    EXPECT_TRUE(ReadText(file) == original);

    // Without --strict the missing PNG is left unchanged and image 1 goes in.
    r = RunCli({"import-pngs", file, dir.string(), "--backup", "off"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Out.find("image 4): no PNG; left unchanged"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("1 imported"), std::string::npos) << r.Out;
    EXPECT_TRUE(ReadText(file) != original);
}

// Overwrites the LZSS data of PC_SAMPLE.DAT's compressed texture (image 3,
// the sixth entry) past its first bytes with literals, so that it decodes to
// too few bytes for its picture; returns the image's number.
int DamageAPicture(const std::string& file)
{
    std::string b = ReadText(file);
    // The table takes the first 2048-byte sector; entries follow, each rounded up to whole
    // sectors.
    size_t start = 2048;
    for (size_t k = 0; k < 5; ++k)
        start += (U32(b, 32 * k + 4) + 2047) / 2048 * 2048;
    const size_t size = U32(b, 32 * 5 + 4);
    // Overwritten from byte 8 of entry 6 to its end.
    std::fill(b.begin() + static_cast<std::ptrdiff_t>(start + 8), b.begin() + static_cast<std::ptrdiff_t>(start + size),
        static_cast<char>(0xFF));
    WriteText(file, b);
    return 3;
}

// One unreadable picture: named, skipped and marked, the rest exported, status 1.
TEST_F(Cli, ExportPngsSkipsAnUnreadablePictureAndSaysSo)
{
    const std::string file = Copy("PC_SAMPLE.DAT");
    const int bad = DamageAPicture(file);
    const fs::path dir = Dir() / "pngs";
    Result r = RunCli({"export-pngs", file, dir.string()});
    // Status 1 even though the other pictures were exported.
    EXPECT_EQ(r.Code, 1);
    const std::string named = "Image " + std::to_string(bad) + " of ";
    EXPECT_NE(r.Err.find(named), std::string::npos) << r.Err;
    const json manifest = json::parse(ReadText(dir / "manifest.json"));
    size_t written = 0;
    for (const json& image : manifest.at("images")) {
        // Only the damaged image's line is marked skipped, and only its PNG is missing.
        const bool skipped = image.contains("skipped");
        EXPECT_EQ(skipped, image.at("image") == bad) << image;
        EXPECT_EQ(fs::exists(dir / image.at("file").get<std::string>()), !skipped) << image;
        written += !skipped;
    }
    EXPECT_GE(written, 1u);
    r = RunCli({"png", file, std::to_string(bad), (Dir() / "bad.png").string()});
    // png on its own fails and names the image the same way.
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find(named), std::string::npos) << r.Err;
    // The marked line is reported, and the rest still imports.
    r = RunCli({"import-pngs", file, dir.string(), "--dry-run"});
    EXPECT_EQ(r.Code, 0) << r.Err;
    // import-pngs passes over the marked line as unchanged and exits 0.
    EXPECT_NE(r.Out.find("(image " + std::to_string(bad) + "): unchanged (not exported"), std::string::npos) << r.Out;
}

TEST_F(Cli, LinksNoQt)
{
    // ldd lists the shared libraries the program loads; none may be a Qt library.
    const Result r = RunProgram("ldd", {VU2VU_CLI});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out.find("libQt"), std::string::npos) << r.Out;
}

TEST_F(Cli, SoundEffectOutAndBack)
{
    const std::string file = Copy("PC_SAMPLE.DAT");
    // The effect count comes from the listing; at least two, so one can change while another is
    // checked.
    const int effects = static_cast<int>(ListJson(file).at("effects").size());
    ASSERT_GE(effects, 2);
    std::vector<std::string> before;
    for (int k = 1; k <= effects; ++k) {
        const fs::path out = Dir() / ("se" + std::to_string(k));
        ASSERT_EQ(RunCli({"se", file, std::to_string(k), out.string()}).Code, 0);
        before.push_back(ReadText(out));
    }
    const fs::path longer = Dir() / "longer.wav";
    // The first effect twice plus four bytes: longer than it was.
    WriteText(longer, before[0] + before[0] + "tail");
    Result r = RunCli({"replace-se", file, "1", longer.string()});
    ASSERT_EQ(r.Code, 0) << r.Err;
    // The default backup is the sample as it was.
    EXPECT_TRUE(ReadText(file + ".bak") == ReadText(Samples() / "PC_SAMPLE.DAT"));
    for (int k = 1; k <= effects; ++k) {
        const fs::path out = Dir() / ("after" + std::to_string(k));
        ASSERT_EQ(RunCli({"se", file, std::to_string(k), out.string()}).Code, 0);
        // Effect 1 comes back as the longer file, every other effect as before.
        EXPECT_TRUE(ReadText(out) == (k == 1 ? ReadText(longer) : before[static_cast<size_t>(k - 1)])) << k;
    }
    r = RunCli({"replace-se", file, std::to_string(effects + 1), longer.string()});
    // An effect number past the last is a usage error, status 2.
    EXPECT_EQ(r.Code, 2);

    // The bytes it holds already: nothing is written, no backup made.
    const std::string now = ReadText(file);
    fs::remove(file + ".bak");
    r = RunCli({"replace-se", file, "1", longer.string()});
    ASSERT_EQ(r.Code, 0) << r.Err;
    // Bytes equal to those held: nothing written, no backup.
    EXPECT_EQ(r.Out, "sound effect 1: unchanged, nothing written\n");
    EXPECT_TRUE(ReadText(file) == now);
    EXPECT_FALSE(fs::exists(file + ".bak"));
}

} // namespace

// Every writing command is a step; undo, redo and restore give back the very
// bytes, for a file inside a disc image too, and refuse a file changed since.
TEST_F(Cli, HistoryUndoesRedoesAndRestoresCommands)
{
    const std::string file = Copy("PC_SAMPLE.DAT");
    const std::string original = ReadText(file);
    const std::string in = (Dir() / "new.bin").string();
    WriteText(in, std::string(7000, 'n'));
    ASSERT_EQ(RunCli({"replace", file, "3", in, "--backup", "off"}).Code, 0);
    const std::string once = ReadText(file);
    WriteText(in, std::string(10, 's'));
    ASSERT_EQ(RunCli({"replace", file, "1", in, "--backup", "off"}).Code, 0);
    const std::string twice = ReadText(file);

    Result r = RunCli({"history", file, "--json"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const json steps = json::parse(r.Out).at("steps");
    ASSERT_EQ(steps.size(), 2u);
    // Steps are listed newest first.
    EXPECT_EQ(steps[0].at("command"), "replace, entry 1");
    EXPECT_EQ(steps[1].at("command"), "replace, entry 3");

    r = RunCli({"undo", file, "--backup", "off"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out, "Undone: replace, entry 1\n");
    EXPECT_TRUE(ReadText(file) == once);
    // restore 0 goes back to before the first step.
    ASSERT_EQ(RunCli({"restore", file, "0", "--backup", "off"}).Code, 0);
    EXPECT_TRUE(ReadText(file) == original);
    // --steps 2 redoes both steps.
    ASSERT_EQ(RunCli({"redo", file, "--steps", "2", "--backup", "off"}).Code, 0);
    EXPECT_TRUE(ReadText(file) == twice);
    r = RunCli({"redo", file});
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("Nothing to redo"), std::string::npos) << r.Err;

    std::string changed = twice;
    // One bit changed behind the history's back; undo must refuse and leave the file alone.
    changed[9000] ^= 1;
    WriteText(file, changed);
    r = RunCli({"undo", file});
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("was changed by something else"), std::string::npos) << r.Err;
    EXPECT_TRUE(ReadText(file) == changed);

    for (const char* name : {"PS1_SAMPLE.cue", "PS1_SAMPLE.bin", "PS1_SAMPLE_TRACK2.bin"})
        Copy(name);
    const std::string archive = (Dir() / "PS1_SAMPLE.cue").string() + ":/DATA/PS1_SAMPLE.DAT";
    const std::string out = (Dir() / "out.dat").string();
    WriteText(in, std::string(3000, 'x'));
    // A step on the archive inside the disc image, undone through the same path; the history names
    // it by cue path and inner path and marks it undone.
    ASSERT_EQ(RunCli({"replace", archive, "1", in, "--platform", "ps1", "--backup", "off"}).Code, 0);
    ASSERT_EQ(RunCli({"extract", archive, "1", out}).Code, 0);
    EXPECT_EQ(ReadText(out), std::string(3000, 'x'));
    r = RunCli({"undo", archive, "--platform", "ps1", "--backup", "off"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    ASSERT_EQ(RunCli({"disc", "extract", (Dir() / "PS1_SAMPLE.cue").string(), "/DATA/PS1_SAMPLE.DAT", out}).Code, 0);
    EXPECT_TRUE(ReadText(out) == ReadText(Sample("PS1_SAMPLE.DAT")));
    r = RunCli({"history", archive});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Out.find("PS1_SAMPLE.cue:/DATA/PS1_SAMPLE.DAT"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("[undone]"), std::string::npos) << r.Out;
}

// A limit too large to count in bytes keeps everything; it never wraps to a small one.
TEST_F(Cli, AHugeHistoryLimitKeepsEveryStep)
{
    const std::string file = Copy("PC_SAMPLE.DAT");
    const std::string in = (Dir() / "new.bin").string();
    // Each run writes new bytes, a then b then c, so each run makes a step.
    char fill = 'a';
    for (const char* limit : {"512", "512", "1e100"}) {
        WriteText(in, std::string(4000, fill++));
        // --history-limit goes before the subcommand; 1e100 is beyond any byte count.
        ASSERT_EQ(RunCli({"--history-limit", limit, "replace", file, "3", in, "--backup", "off"}).Code, 0);
    }
    const Result r = RunCli({"history", file, "--json"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    // All three steps are kept.
    EXPECT_EQ(json::parse(r.Out).at("steps").size(), 3u) << r.Out;
}
