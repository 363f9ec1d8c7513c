// Decoder plug-ins beside the executable: which files are loaded, which are
// skipped, and the filter texts built from what they report.
#include "tests/audio/player/player_support.h"

namespace vu2::audio::test {
namespace {

const std::string kPluginName = std::string("bassflac") + kPluginSuffix;

std::string FilterFor(const std::string& p)
{
    return "All Formats|*.mp3;*.mp2;*.mp1;*.ogg;*.wav;*.aiff;*.mo3;*.xm;*.mod;*.s3m;*.it;*.mtm;*.umx;" + p
        + "|Main(mp3 ogg wav aif)|*.mp3;*.mp2;*.mp1;*.ogg;*.wav;*.aiff|Tracks(xm mod umx)|"
          "*.mo3;*.xm;*.mod;*.s3m;*.it;*.mtm;*.umx|Other ("
        + p + ")|" + p + "|All Files|*.*";
}

// The unit state LoadPlugins rewrites, put back after a test that reloads.
class SavedPluginState {
public:
    ~SavedPluginState()
    {
        SetPluginFolderForTests({});
        BassPluginExts = m_exts;
        BassFilter = m_filter;
        BassExtensions = m_extensions;
    }

private:
    std::string m_exts = BassPluginExts, m_filter = BassFilter, m_extensions = BassExtensions;
};

class PluginTest : public ::testing::Test {
protected:
    BoxRecorder boxes;
    ClipFolder folder;
    TBassSimpleFX player{kOwner}; // starts the library, which loads the plug-ins
};

TEST_F(PluginTest, ShippedPluginAddsItsTypesToTheFilters)
{
    ASSERT_TRUE(std::filesystem::exists(ExecutableFolder() + kPluginName)) << "build the plug-in first";
    EXPECT_EQ(BassUnicodeFlag, kUnicode);
    EXPECT_EQ(BassPluginExts, ";*.flac");
    EXPECT_EQ(BassFilter, FilterFor(";*.flac"));
    EXPECT_EQ(BassExtensions, "*.mp3;*.mp2;*.mp1;*.ogg;*.wav;*.aiff *.mo3;*.xm;*.mod;*.s3m;*.it;*.mtm;*.umx ;*.flac");

    player.OpenFile(folder.Write("tone.flac", vu2::test::MakeFlac(1, 440)));
    EXPECT_EQ(player.Status(), 0);
    EXPECT_NEAR(player.SecondsLength(), 1.0, 0.01);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(PluginTest, SkipListAndNonPluginsLoadNothing)
{
    SavedPluginState saved;
    const auto plugin = std::filesystem::path(ExecutableFolder()) / kPluginName;
    // Real plug-ins under names the skip list covers: loading any of them would
    // add its types a second time.
    for (const char* stem : {"bassenc", "bassEnc", "bass_fx", "bassmix", "basswow", "bassasp"}) {
        std::filesystem::copy_file(plugin, folder.Dir() / (stem + std::string(kPluginSuffix)));
    }
    folder.Write("bassdecoy" + std::string(kPluginSuffix), std::vector<uint8_t>(64, 0x7F));
    folder.Write("bass" + std::string(kPluginSuffix), std::vector<uint8_t>(64, 0));

    SetPluginFolderForTests(folder.Dir().string());
    LoadPlugins();
    EXPECT_EQ(BassPluginExts, "");
    EXPECT_EQ(BassFilter, FilterFor(""));

    std::filesystem::copy_file(plugin, folder.Dir() / kPluginName);
    LoadPlugins();
    EXPECT_EQ(BassPluginExts, ";*.flac");
}

} // namespace
} // namespace vu2::audio::test
