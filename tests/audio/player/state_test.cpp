// The player on SDL's dummy driver: its states, events, source rules, warning
// boxes, readings and tags.
#include "tests/audio/player/player_support.h"

#include <cstring>

namespace vu2::audio::test {
namespace {

using vu2::test::AppendId3v1;
using vu2::test::MakeMod;
using vu2::test::MakeMp3;
using vu2::test::MakeWav;

class PlayerTest : public ::testing::Test {
protected:
    // The recorder is constructed before the player so every box the player raises is caught.
    // Members are destroyed in reverse order, so the player goes first.
    BoxRecorder boxes;
    ClipFolder folder;
    EventLog log; // outlives the player, whose destructor still raises OnServerStop
    ProbePlayer player{kOwner};
};

TEST_F(PlayerTest, EmptyPlayerReadsZeroAndIgnoresCommands)
{
    EXPECT_EQ(player.Status(), -1);
    EXPECT_EQ(player.SecondsLength(), 0);
    EXPECT_EQ(player.SecondsPosition(), 0);
    EXPECT_EQ(player.SecondsToBytes(1), 0);
    EXPECT_EQ(player.TimeLength(), "00:00");
    EXPECT_EQ(player.Channels(), 0);
    // With no stream there are zero channels, yet the text still reads "stereo".
    EXPECT_EQ(player.ChannelsText(), "stereo");
    EXPECT_EQ(player.kHz(), 0);
    EXPECT_EQ(player.kbps(), 0);
    EXPECT_EQ(player.Stream, 0u);

    // The log is attached only now, so commands on an empty player must raise no events at all.
    log.Attach(player);
    player.SetSecondsPosition(10);
    player.Stop();
    player.Pause();
    player.Play();
    player.ChannelLevel(true);
    EXPECT_EQ(player.Status(), -1);
    EXPECT_EQ(player.Channel.left, 0);
    EXPECT_TRUE(log.Take().empty());
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(PlayerTest, WalksThroughLoadedPlayingPausedAndBackToEmpty)
{
    const std::string wav = folder.Write("tone.wav", MakeWav(3, 440));
    log.Attach(player);

    player.OpenFile(wav);
    EXPECT_EQ(player.Status(), 0);
    EXPECT_NEAR(player.SecondsLength(), 3.0, 0.01);
    EXPECT_EQ(player.TimeLength(), "00:03");
    EXPECT_EQ(player.kHz(), 44100);
    EXPECT_EQ(player.Channels(), 2);
    EXPECT_EQ(player.ChannelsText(), "stereo");
    EXPECT_EQ(player.filename(), wav);
    EXPECT_FALSE(player.Memory());
    EXPECT_FALSE(player.Radio());
    // Opening raises ServerStop, Ready and TitleChange in that order, and playing raises Play then
    // ServerPlay.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"ServerStop", "Ready", "TitleChange"}));

    player.Play();
    EXPECT_EQ(player.Status(), 1);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"Play", "ServerPlay"}));
    // Waiting for real progress makes the pause below happen at a position greater than zero.
    ASSERT_TRUE(WaitFor([&] { return player.SecondsPosition() > 0.1; }));

    player.Pause();
    EXPECT_EQ(player.Status(), 2);
    const double pausedAt = player.SecondsPosition();
    player.Pause(); // resumes where it stopped
    EXPECT_EQ(player.Status(), 1);
    EXPECT_GE(player.SecondsPosition(), pausedAt);

    player.Stop();
    EXPECT_EQ(player.Status(), -1);
    EXPECT_EQ(player.SecondsLength(), 0);
    EXPECT_EQ(player.Stream, 0u);
    EXPECT_EQ(player.filename(), wav); // kept, so an empty Play re-opens it
    // Free is reported later on the dispatch thread, so it is waited for. Stop is counted after
    // it, and a stop by command raises no EndPlay.
    ASSERT_TRUE(WaitFor([&] { return log.Count("Free") == 1; }));
    EXPECT_EQ(log.Count("Stop"), 1);
    EXPECT_EQ(log.Count("EndPlay"), 0);

    // Play with no name reopens the kept file and starts near the beginning.
    player.Play();
    EXPECT_EQ(player.Status(), 1);
    EXPECT_LT(player.SecondsPosition(), 1.0);
}

TEST_F(PlayerTest, PausedWinsWhenBothFlagsAreSet)
{
    player.OpenFile(folder.Write("tone.wav", MakeWav(1, 440)));
    const struct {
        bool played, paused;
        int status;
    } cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 2}, {true, true, 2}};
    for (const auto& c : cases) {
        player.ForceFlags(c.played, c.paused);
        EXPECT_EQ(player.Status(), c.status) << c.played << c.paused;
    }
}

TEST_F(PlayerTest, ShortClipEndsOnceStoppedAndFreed)
{
    log.Attach(player);
    player.Play(folder.Write("short.wav", MakeWav(0.2, 440)));
    ASSERT_EQ(player.Status(), 1);
    ASSERT_TRUE(WaitFor([&] { return log.Count("Free") >= 1; }));
    // The free notification is queued by the stop that the end triggered, so
    // a second end would have arrived before it.
    EXPECT_EQ(log.Count("EndPlay"), 1);
    EXPECT_EQ(log.Count("Stop"), 1);
    EXPECT_EQ(player.Status(), -1);
    EXPECT_EQ(player.SecondsPosition(), 0);
    const auto events = log.Take();
    // at() gives an event's index in the log, or the log's size when the event is absent.
    const auto at = [&](const char* name) { return std::find(events.begin(), events.end(), name) - events.begin(); };
    // Stop is logged before EndPlay.
    EXPECT_LT(at("Stop"), at("EndPlay"));
}

TEST_F(PlayerTest, LateFreeOfAReplacedStreamLeavesTheNewOneLoaded)
{
    log.Attach(player);
    player.Play(folder.Write("first.wav", MakeWav(3, 440)));
    player.Play(folder.Write("second.wav", MakeWav(3, 440))); // the first stream's free is reported later
    // The late Free belongs to the replaced first stream and must not unload the second one.
    ASSERT_TRUE(WaitFor([&] { return log.Count("Free") == 1; }));
    EXPECT_EQ(player.Status(), 1);
    EXPECT_NE(player.Stream, 0u);
}

TEST_F(PlayerTest, TrackerModulePlaysToItsEnd)
{
    log.Attach(player);
    player.Play(folder.Write("song.mod", MakeMod()));
    ASSERT_EQ(player.Status(), 1);
    // The module's length is checked against the length the clip helper reports.
    EXPECT_NEAR(player.SecondsLength(), vu2::test::kModSeconds, 0.05);
    ASSERT_TRUE(WaitFor([&] { return log.Count("EndPlay") == 1; }));
    EXPECT_EQ(player.Status(), -1);
}

TEST_F(PlayerTest, OpenFileReopensWithShortNamesOnlyWhenEmptyAfterALongName)
{
    const std::string wav = folder.Write("tone.wav", MakeWav(1, 440));
    log.Attach(player);

    player.OpenFile("ab"); // nothing before: nothing to re-open
    EXPECT_EQ(player.Status(), -1);

    player.OpenFile(wav);
    player.OpenFile(wav); // same name while loaded: kept as it is
    player.OpenFile("ab"); // loaded: kept
    // Only the first open raised Ready, so repeating the same name or giving a short one while
    // loaded leaves the stream as it was.
    EXPECT_EQ(log.Count("Ready"), 1);
    EXPECT_EQ(player.Status(), 0);

    player.Stop(); // frees, keeps the name
    player.OpenFile("a");
    EXPECT_EQ(player.Status(), 0);
    EXPECT_EQ(player.filename(), wav);
    // Once the player is empty, a short name reopens the kept long name and raises a second Ready.
    EXPECT_EQ(log.Count("Ready"), 2);

    // Three letters are taken as a name, which then opens nothing and says nothing.
    player.OpenFile("abc");
    EXPECT_EQ(player.Status(), -1);
    EXPECT_EQ(player.filename(), "abc");
    player.OpenFile("ab"); // the previous name is too short to re-open
    EXPECT_EQ(player.Status(), -1);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(PlayerTest, RefusedFilesShowWarningsAndLeaveThePlayerEmpty)
{
    const std::string saved = BassPluginExts;
    // Clearing the plug-in extensions makes .flac an unknown type.
    BassPluginExts.clear(); // as on a machine without the FLAC plug-in
    const std::string flac = folder.Write("tone.flac", vu2::test::MakeFlac(1, 440));
    const std::string missing = folder.Path("missing.mp3");
    // These bytes pass the name check as .wav but fail in stream creation, which gives the third
    // box with the function in its caption.
    const std::string broken = folder.Write("broken.wav", std::vector<uint8_t>(600, 0x55));
    // Playable bytes, but the names say no type.
    const std::string bare = folder.Write("tone", vu2::test::MakeMp3(0.2, 440));
    const std::string dotted = folder.Write("tone.", vu2::test::MakeMp3(0.2, 440));

    player.OpenFile(flac);
    EXPECT_EQ(player.Status(), -1);
    player.OpenFile(missing);
    player.OpenFile(broken);
    EXPECT_EQ(player.Status(), -1);
    player.OpenFile(bare);
    player.OpenFile(dotted);
    EXPECT_EQ(player.Status(), -1);
    // The extensions are restored before the assertions, since a failing ASSERT returns early.
    BassPluginExts = saved;

    const auto shown = boxes.Boxes();
    // Each refused file yields exactly one box, five in all, in the order the files were opened.
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0].text, "Unknown file type\r\n" + flac);
    EXPECT_EQ(shown[0].caption, "Error");
    EXPECT_EQ(shown[1].text, "File is not exists\r\n" + missing);
    EXPECT_EQ(shown[1].caption, "Error");
    EXPECT_EQ(shown[2].caption, "Error BASS_StreamCreateFile");
    EXPECT_EQ(shown[2].text.rfind("Stream is not created\r\nBASS_ERROR_", 0), 0u) << shown[2].text;
    EXPECT_EQ(shown[3].text, "Unknown file type\r\n" + bare);
    EXPECT_EQ(shown[4].text, "Unknown file type\r\n" + dotted);
    for (const auto& box : shown) {
        EXPECT_EQ(box.owner, kOwner);
        EXPECT_EQ(box.icon, kMbIconWarning);
    }
}

TEST_F(PlayerTest, VolumeIsCappedAndKeptAcrossStreams)
{
    player.SetVolume(150);
    // Volume is capped at 100, and the value set survives opening a new stream.
    EXPECT_EQ(player.Volume(), 100);
    player.SetVolume(40);
    player.OpenFile(folder.Write("tone.wav", MakeWav(1, 440)));
    EXPECT_EQ(player.Volume(), 40);
}

TEST_F(PlayerTest, SeekingAStoppedStreamMovesItButPlayStartsFromTheBeginning)
{
    player.OpenFile(folder.Write("tone.wav", MakeWav(10, 440)));
    player.SetSecondsPosition(5);
    EXPECT_NEAR(player.SecondsPosition(), 5.0, 0.01);
    EXPECT_EQ(player.TimePosition(), "00:05");
    // Five seconds is 5 × 44100 frames × 2 channels × 4 bytes for floats or 2 for 16-bit, which is
    // 1764000 or 882000 bytes.
    EXPECT_EQ(player.SecondsToBytes(5), 5 * 44100 * 2 * (player.FloatDSP() ? 4 : 2));
    player.Play();
    // The seek moved the loaded stream, but Play restarts it, so the position is back under four
    // seconds.
    EXPECT_LT(player.SecondsPosition(), 4.0);
}

TEST_F(PlayerTest, MemoryBlockPlaysFromItsStartEachTime)
{
    const std::vector<uint8_t> clip = MakeMp3(5, 440);
    log.Attach(player);
    player.title = "before";

    // The player reads from the caller's vector, which must stay alive while the stream exists.
    player.OpenStream(&clip);
    player.Play();
    ASSERT_EQ(player.Status(), 1);
    EXPECT_TRUE(player.Memory());
    EXPECT_NEAR(player.SecondsLength(), 5.0, 0.05);
    ASSERT_TRUE(WaitFor([&] { return player.SecondsPosition() > 0.5; }));

    // Playing the same block again restarts it from its start.
    player.Play(&clip);
    EXPECT_EQ(player.Status(), 1);
    EXPECT_LT(player.SecondsPosition(), 0.5);
    // A memory block has no tags and no name: the title stays.
    EXPECT_EQ(player.title, "before");
    EXPECT_EQ(log.Count("TitleChange"), 0);

    // An empty name keeps the memory source.
    player.OpenFile("");
    EXPECT_TRUE(player.Memory());
    EXPECT_EQ(player.Status(), 1);
    // Stopping first frees the stream, so the player no longer refers to the local clip when the
    // clip is destroyed.
    player.Stop(); // the block goes before the player does
}

// An empty memory block fails at stream creation and raises one warning box.
TEST_F(PlayerTest, EmptyMemoryBlockIsRefusedWithAWarning)
{
    const std::vector<uint8_t> nothing;
    player.Play(&nothing);
    EXPECT_EQ(player.Status(), -1);
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Error BASS_StreamCreateFile");
}

TEST_F(PlayerTest, TitleComesFromTheId3v1TagOrTheFileName)
{
    const struct {
        const char* file;
        const char* song;
        const char* artist;
        const char* title;
        const char* id;
    } cases[] = {
        {"tagged.mp3", "Song", "Artist", "Artist - Song", "TAG"},
        {"padded.mp3", "  Song ", " Artist", "Artist - Song", "TAG"},
        {"short.mp3", "Song", "A", "short.mp3", "TAG"}, // a one-letter artist is no artist
        {"plain.mp3", nullptr, nullptr, "plain.mp3", "non"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> clip = MakeMp3(0.5, 440);
        if (c.song)
            AppendId3v1(clip, c.song, c.artist);
        player.OpenFile(folder.Write(c.file, clip));
        ASSERT_EQ(player.Status(), 0) << c.file;
        EXPECT_EQ(player.Title(), c.title) << c.file;
        EXPECT_EQ(std::string(player.IDv1Tag.id, 3), c.id) << c.file;
    }
    // The last file has no tag, so the tag's title field is left zeroed.
    EXPECT_EQ(std::string(player.IDv1Tag.title, 4), std::string("\0\0\0\0", 4));
}

TEST_F(PlayerTest, Mp3ReportsItsBitRate)
{
    player.OpenFile(folder.Write("tone.mp3", MakeMp3(4, 440)));
    // The encoded bit rate is 128 kbit/s, and 4 kbit/s is allowed for frame overhead.
    EXPECT_NEAR(player.kbps(), 128, 4);
    player.OpenFile(folder.Write("mono.wav", MakeWav(1, 440, 22050, 1)));
    EXPECT_EQ(player.ChannelsText(), "mono");
    EXPECT_EQ(player.kHz(), 22050);
}

TEST_F(PlayerTest, SwitchingSampleFormatReopensAtTheSamePlace)
{
    player.Play(folder.Write("tone.wav", MakeWav(10, 440)));
    player.SetSecondsPosition(4);
    const bool wasFloat = player.FloatDSP();
    // Switching the sample format while playing reopens the stream at its position and keeps it
    // playing. The old setting is restored afterwards for the tests that follow.
    player.SetFloatDSP(!wasFloat);
    EXPECT_EQ(player.FloatDSP(), !wasFloat);
    EXPECT_EQ(player.Status(), 1);
    EXPECT_GE(player.SecondsPosition(), 4.0);
    player.SetFloatDSP(wasFloat);

    // Nothing loaded: nothing is re-opened.
    player.Stop();
    player.SetFloatDSP(!wasFloat);
    EXPECT_EQ(player.Status(), -1);
    player.SetFloatDSP(wasFloat);
}

TEST_F(PlayerTest, SecondPlayerSharesTheStartedLibrary)
{
    // Earlier players in this process have already started the library. This one must reuse it
    // rather than start the device again.
    EXPECT_TRUE(BassInitialized);
    TBassSimple second(kOwner); // a second device start would fail
    second.OpenFile(folder.Write("tone.wav", MakeWav(1, 440)));
    EXPECT_EQ(second.Status(), 0);
}

TEST_F(PlayerTest, DestroyedWhileNotificationsAreUnderwayDoesNoHarm)
{
    const std::vector<uint8_t> clip = MakeWav(0.05, 440);
    std::atomic<int> ended{0};
    // Each player is destroyed after 0 to 95 ms, before, around and after the 50 ms clip ends.
    // Notifications are therefore still underway during some of the destructions.
    for (int i = 0; i < 20; ++i) {
        auto other = std::make_unique<TBassSimpleFX>(kOwner);
        other->OnEndPlay = [&](TBassSimple*) { ++ended; };
        other->Play(&clip);
        std::this_thread::sleep_for(std::chrono::milliseconds(i * 5));
        other.reset();
    }
    // Each player can end at most once, so the count never exceeds 20.
    EXPECT_LE(ended, 20);
}

// A machine without a usable device: the start-up error is raised with the
// library's error text and the next player tries again. Runs in a process of
// its own, since the library starts once per process.
TEST(PlayerStartupDeathTest, NoDeviceRaisesTheStartupError)
{
    // The threadsafe style re-runs the test binary for the child, so the child starts with the
    // library not yet started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
            for (int attempt = 0; attempt < 2; ++attempt) {
                try {
                    // Construction must throw, so exit code 2 marks a start that wrongly
                    // succeeded. Code 3 marks a wrong message, and code 4 marks a failed start
                    // that still set the started flag, which would stop the next attempt from
                    // trying again.
                    TBassSimple player(kOwner);
                    std::exit(2);
                } catch (const BassError& e) {
                    if (std::string(e.what()).rfind("BASS.DLL not Loaded!\rBASS_ERROR_", 0) != 0)
                        std::exit(3);
                }
                if (BassInitialized)
                    std::exit(4);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace vu2::audio::test
