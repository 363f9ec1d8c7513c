// Decoder plug-ins: the shipped FLAC plug-in, found anywhere or beside the
// program, and libraries that are not plug-ins.
#include "tests/audio/layer_support.h"
#include "tests/support/AudioClips.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace vu2::audio::test {
namespace {

namespace fs = std::filesystem;

// Each test starts and ends with no plug-in loaded, and loads libraries copied into its own
// temporary folder.
class LayerPlugin : public LayerTest {
protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        BASS_PluginFree(0); // plug-ins stay loaded across tests in one process
    }
    void TearDown() override
    {
        BASS_PluginFree(0);
        LayerTest::TearDown();
    }
    // Copies a built library into the test's folder under the name given and returns its full
    // path; copy_file throws if that name is already taken.
    std::string Place(const char* from, const char* name)
    {
        fs::copy_file(from, m_dir / name);
        return (m_dir / name).string();
    }

    vu2::test::TempFolder m_folder{"vu2-plugins"};
    // Set after m_folder, since members are built in the order they are declared.
    fs::path m_dir = m_folder.Path();
};

TEST_F(LayerPlugin, ShippedFlacPluginReportsItsFormatAndDecodesFlac)
{
    const std::vector<uint8_t>& flac = Keep(vu2::test::MakeFlac(0.5, 440, 44100, 2));
    // Before the plug-in is loaded, a FLAC stream from memory is refused as an unknown file
    // format.
    EXPECT_EQ(BASS_StreamCreateFile(1, flac.data(), 0, flac.size(), 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), kErrorFileForm);

    const Handle plugin = BASS_PluginLoad(Place(VU2_TEST_FLAC_PLUGIN, "bassflac.so").c_str(), kUnicode);
    ASSERT_NE(plugin, 0u) << BASS_ErrorGetCode();
    const PluginInfo* info = BASS_PluginGetInfo(plugin);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->formatc, 1u);
    EXPECT_EQ(info->formats[0].ctype, kCtypeStreamFlac);
    EXPECT_STREQ(info->formats[0].name, "FLAC");
    EXPECT_STREQ(info->formats[0].exts, "*.flac");

    const Handle h = BASS_StreamCreateFile(1, flac.data(), 0, flac.size(), kSampleFloat);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    ChannelInfo ci{};
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &ci));
    EXPECT_EQ(ci.freq, 44100u);
    EXPECT_EQ(ci.chans, 2u);
    EXPECT_EQ(ci.ctype, kCtypeStreamFlac);
    EXPECT_EQ(ci.plugin, plugin);
    // Float samples take 4 bytes for each of the two channels: 8 bytes a frame.
    EXPECT_EQ(BASS_ChannelGetLength(h, kPosByte), vu2::test::ClipFrames(0.5, 44100) * 8);
    SyncRecorder& ended = Own<SyncRecorder>();
    BASS_ChannelSetSync(h, kSyncEnd, 0, &SyncRecorder::Proc, &ended);
    ASSERT_TRUE(BASS_ChannelPlay(h, 1));
    // The end sync is called once when the clip finishes playing.
    ASSERT_TRUE(WaitFor([&] { return ended.calls.load() == 1; }));

    // Also from a file; the plug-in keeps no other format.
    fs::path file = m_dir / "song.flac";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(flac.data()), static_cast<std::streamsize>(flac.size()));
    const Handle f = BASS_StreamCreateFile(0, file.c_str(), 0, 0, 0);
    ASSERT_NE(f, 0u) << BASS_ErrorGetCode();
    // Without the float flag the samples are 16-bit: 2 bytes times 2 channels, so 4 bytes a frame.
    EXPECT_EQ(BASS_ChannelGetLength(f, kPosByte), vu2::test::ClipFrames(0.5, 44100) * 4);

    // Freeing the plug-in frees what it decodes.
    ASSERT_TRUE(BASS_PluginFree(plugin));
    // Stream h went with the plug-in, so playing it fails with a handle error.
    EXPECT_FALSE(BASS_ChannelPlay(h, 1));
    EXPECT_EQ(BASS_ErrorGetCode(), kErrorHandle);
    EXPECT_EQ(BASS_PluginGetInfo(plugin), nullptr);
}

TEST_F(LayerPlugin, ABareNameIsLookedUpBesideTheProgram)
{
    // The test program and bassflac.so are built into the same folder.
    const Handle plugin = BASS_PluginLoad("bassflac.so", kUnicode);
    ASSERT_NE(plugin, 0u) << BASS_ErrorGetCode();
    // Loading the same file a second time returns the handle it already has.
    EXPECT_EQ(BASS_PluginLoad("bassflac.so", kUnicode), plugin); // the same file once
}

TEST_F(LayerPlugin, LibrariesThatAreNotPluginsAreRefused)
{
    // The decoy loads as a library but exports no plug-in entry point.
    EXPECT_EQ(BASS_PluginLoad(Place(VU2_TEST_DECOY_LIBRARY, "bassdecoy.so").c_str(), 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), kErrorFileForm);

    const fs::path text = m_dir / "basstext.so";
    // A text file with a library's name fails as a format, not at opening.
    std::ofstream(text) << "not a library";
    EXPECT_EQ(BASS_PluginLoad(text.c_str(), 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), kErrorFileForm);

    // A file that does not exist is an open error instead.
    EXPECT_EQ(BASS_PluginLoad((m_dir / "bassmissing.so").c_str(), 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), kErrorFileOpen);
}

} // namespace
} // namespace vu2::audio::test
