// vag, replace-vag and the samples of list --json, run as a script would
// against the PlayStation sample archive and its disc image.
#include "base/ByteOrder.h"
#include "base/Stream.h"
#include "sound/SpuAdpcm.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Wraps a string in single quotes for a POSIX shell and writes each embedded quote as '\'' (close,
// escaped quote, reopen), so it's becomes 'it'\''s' and every path or argument stays one word.
std::string Quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// What one run left: the exit code, or -1 when the process did not exit normally, and all it wrote
// to stdout and stderr.
struct Outcome {
    int Code = -1;
    std::string Out, Err;
};

class SoundCli : public ::testing::Test {
protected:
    // Runs once before any test: takes the sample folder from VU2VU_SAMPLES when that is set and
    // not empty, else builds it with MAKE_SAMPLES in the suite's own folder, so each Copy below
    // reads from s_samples.
    static void SetUpTestSuite()
    {
        const char* shared = std::getenv("VU2VU_SAMPLES");
        if (shared && *shared) {
            s_samples = shared;
            return;
        }
        s_samples = s_own.Path() / "samples";
        ASSERT_EQ(Cli({}, MAKE_SAMPLES, {s_samples.string()}).Code, 0);
    }

    // Builds one shell line of quoted words, sends stdout and stderr to files of those names in
    // dir (the suite's folder when dir is empty), runs it and reads both back; each call
    // overwrites the last call's captures there.
    static Outcome Cli(const fs::path& dir, const std::string& program, const std::vector<std::string>& args)
    {
        const fs::path out = (dir.empty() ? s_own.Path() : dir) / "stdout", err = out.parent_path() / "stderr";
        std::string command = Quoted(program);
        for (const auto& a : args)
            command += " " + Quoted(a);
        command += " >" + Quoted(out.string()) + " 2>" + Quoted(err.string());
        const int status = std::system(command.c_str());
        Outcome r;
        r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const vu2::Bytes o = vu2::ReadWholeFile(out.string()), e = vu2::ReadWholeFile(err.string());
        r.Out.assign(o.begin(), o.end());
        r.Err.assign(e.begin(), e.end());
        return r;
    }

    // The program under test, with its captures kept in this test's own folder.
    Outcome Cli(const std::vector<std::string>& args) { return Cli(m_dir.Path(), VU2VU_CLI, args); }

    // Tests change a copy in their own folder so the shared samples stay as built; copy_file
    // throws if that copy already exists.
    std::string Copy(const std::string& name)
    {
        fs::copy_file(s_samples / name, m_dir.Path() / name);
        return (m_dir.Path() / name).string();
    }
    std::string In(const std::string& name) const { return (m_dir.Path() / name).string(); }

    // Lists the file as a PlayStation archive and returns the JSON's "samples" array; at throws if
    // the key is absent.
    json Samples(const std::string& file)
    {
        const Outcome r = Cli({"list", file, "--json", "--platform", "ps1"});
        EXPECT_EQ(r.Code, 0) << r.Err;
        return json::parse(r.Out).at("samples");
    }

    // Saves sample n as sample<n>.vag in the test's folder and returns its bytes; later steps also
    // read that file by name.
    vu2::Bytes Vag(const std::string& file, int n)
    {
        const std::string out = In("sample" + std::to_string(n) + ".vag");
        const Outcome r = Cli({"vag", file, std::to_string(n), out, "--platform", "ps1"});
        EXPECT_EQ(r.Code, 0) << r.Err;
        return vu2::ReadWholeFile(out);
    }

    static inline vu2::test::TempFolder s_own{"vu2-sound-cli"};
    static inline fs::path s_samples;
    vu2::test::TempFolder m_dir{"vu2-sound-cli-test"};
};

TEST_F(SoundCli, ListsSavesAndReplacesSamples)
{
    const std::string file = Copy("PS1_SAMPLE.DAT");
    const json before = Samples(file);
    ASSERT_EQ(before.size(), 3u);
    // Sample 2 starts at an offset equal to sample 1's size.
    EXPECT_EQ(before[1].at("rate"), 22050);
    EXPECT_EQ(before[1].at("tone"), 1);
    EXPECT_EQ(before[1].at("offset"), before[0].at("size"));

    // A WAV at the rate asked for, of what the sample decodes to.
    ASSERT_EQ(Cli({"vag", file, "2", In("chirp.wav"), "--platform", "ps1", "--rate", "11025"}).Code, 0);
    const vu2::Bytes wav = vu2::ReadWholeFile(In("chirp.wav"));
    // The test reads a canonical RIFF header: rate at byte 24, channel count at 22 (one here),
    // data length at 40.
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(vu2::LoadLE32(wav.data() + 24), 11025u);
    EXPECT_EQ(vu2::LoadLE16(wav.data() + 22), 1);
    const vu2::Bytes vag2 = Vag(file, 2);
    // A .vag is a 48-byte header before the sample's listed bytes.
    ASSERT_EQ(vag2.size(), 48 + before[1].at("size").get<size_t>());
    // Each decoded sample is two bytes of 16-bit PCM, so the data length is twice the decoded
    // count: --rate changes the header rate, not the length.
    EXPECT_EQ(
        vu2::DecodeAdpcm(std::span(vag2).subspan(48)).size() * 2, static_cast<size_t>(vu2::LoadLE32(wav.data() + 40)));

    // The chirp's WAV into the tone's place: longer, the later samples moved and unchanged.
    const vu2::Bytes vag3 = Vag(file, 3);
    const Outcome r = Cli({"replace-vag", file, "1", In("chirp.wav"), "--platform", "ps1", "--rate", "11025"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_TRUE(fs::exists(file + ".bak"));
    const json after = Samples(file);
    ASSERT_EQ(after.size(), 3u);
    // Re-encoding the chirp gives sample 1 exactly the chirp sample's old size.
    EXPECT_EQ(after[0].at("size"), before[1].at("size"));
    EXPECT_EQ(Vag(file, 2), vag2);
    EXPECT_EQ(Vag(file, 3), vag3);

    // A .vag goes in as its blocks: the same one again writes nothing.
    EXPECT_EQ(Cli({"replace-vag", file, "3", In("sample3.vag"), "--platform", "ps1"}).Out,
        "VAG #3: unchanged, nothing written\n");
}

TEST_F(SoundCli, WorksOnAFileInsideADiscImage)
{
    for (const char* name : {"PS1_SAMPLE.cue", "PS1_SAMPLE.bin", "PS1_SAMPLE_TRACK2.bin"})
        Copy(name);
    // A path of the form cue:/inside names a file within the disc image; the cue and both track
    // files are copied so the image is whole.
    const std::string archive = In("PS1_SAMPLE.cue") + ":/DATA/PS1_SAMPLE.DAT";
    const vu2::Bytes noise = Vag(archive, 3);
    // sample3.vag was written by the Vag call just above.
    const Outcome r = Cli({"replace-vag", archive, "1", In("sample3.vag"), "--platform", "ps1"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const vu2::Bytes now = Vag(archive, 1);
    // Past the 48-byte header, sample 1 now holds exactly sample 3's blocks.
    EXPECT_EQ(std::vector(now.begin() + 48, now.end()), std::vector(noise.begin() + 48, noise.end()));
}

TEST_F(SoundCli, RefusesWhatIsNoSample)
{
    // Reads the shared archive directly: none of these runs may write, and x.wav must never
    // appear.
    const std::string file = s_samples / "PS1_SAMPLE.DAT";
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string says;
    };
    // A number out of range or not a number exits with 2; no --platform, or the archive given as
    // its own sample, exits with 1; the empty text matches any stderr.
    for (const Case& c : {
             Case{{"vag", file, "4", In("x.wav"), "--platform", "ps1"}, 2, "range 1..3"},
             Case{{"vag", file, "one", In("x.wav"), "--platform", "ps1"}, 2, "range 1..3"},
             Case{{"vag", file, "1", In("x.wav")}, 1, "lists no PlayStation sound samples"},
             Case{{"replace-vag", file, "1", file, "--platform", "ps1"}, 1, ""},
         }) {
        SCOPED_TRACE(c.args[0] + " " + c.args[2]);
        const Outcome r = Cli(c.args);
        EXPECT_EQ(r.Code, c.code) << r.Err;
        EXPECT_NE(r.Err.find(c.says), std::string::npos) << r.Err;
        EXPECT_FALSE(fs::exists(In("x.wav")));
    }
}

} // namespace
