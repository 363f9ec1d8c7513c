// The effects player's equaliser: its band list, levels and balance, and what
// reaches each new stream.
#include "tests/audio/player/player_support.h"

namespace vu2::audio::test {
namespace {

using vu2::test::MakeWav;

class EqalizerTest : public ::testing::Test {
protected:
    BoxRecorder boxes;
    ClipFolder folder;
    TBassSimpleFX player{kOwner};
    TBassEqalizer& eq = *player.Eqalizer;
    std::string wav = folder.Write("tone.wav", MakeWav(5, 1000));
};

TEST_F(EqalizerTest, AutoLoadGivesTenFlatBandsHowEverOftenItRuns)
{
    EXPECT_EQ(eq.BandWidth, 0.7f);
    EXPECT_EQ(eq.bassObj, &player);
    eq.AutoLoad();
    eq.AutoLoad();
    EXPECT_EQ(eq.BandCount(), 10);
    const int32_t expected[] = {32, 64, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    for (int32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(eq.Hz(i), expected[i]);
        EXPECT_EQ(eq.HzLevel(expected[i]), 0);
    }
    EXPECT_EQ(eq.Hz(10), -1);
    EXPECT_EQ(eq.Hz(-1), -1);
}

TEST_F(EqalizerTest, ChangingTheBandListUnloadsAPlayingStream)
{
    player.Play(wav);
    eq.HzAdd(1000);
    EXPECT_EQ(player.Status(), -1);
    EXPECT_EQ(player.filename(), "");

    player.Play(wav);
    eq.HzAdd(1000); // already there
    eq.HzRemove(440); // not there
    EXPECT_EQ(player.Status(), 1);

    eq.HzRemove(1000);
    EXPECT_EQ(player.Status(), -1);
    EXPECT_EQ(eq.BandCount(), 0);
}

TEST_F(EqalizerTest, LevelsGoOnlyToExistingBands)
{
    eq.AutoLoad();
    eq.writeHzLevel(440, 6);
    EXPECT_EQ(eq.HzLevel(440), 0);
    EXPECT_EQ(eq.BandCount(), 10);

    player.Play(wav);
    eq.SetHzLevel(1000, -12); // applied to the playing stream at once
    EXPECT_EQ(eq.readHzLevel(1000), -12);
    EXPECT_EQ(player.Status(), 1);

    // Removing a band drops its level with it.
    eq.HzRemove(1000);
    EXPECT_EQ(eq.HzLevel(1000), 0);
    EXPECT_EQ(eq.Hz(5), 2000);
}

TEST_F(EqalizerTest, BalanceIsBroughtIntoRange)
{
    const struct {
        int32_t set, stored;
    } cases[] = {{-150, -100}, {150, 100}, {-40, -40}, {0, 0}};
    for (const auto& c : cases) {
        eq.SetBalance(c.set);
        EXPECT_EQ(eq.Balance(), c.stored) << c.set;
    }
}

TEST_F(EqalizerTest, NewStreamGetsTheEffectOnlyWhenThereAreBands)
{
    player.OpenFile(wav);
    EXPECT_EQ(eq.FxHandle(), 0u);

    eq.HzAdd(1000);
    eq.writeHzLevel(1000, -6);
    player.OpenFile(wav);
    ASSERT_NE(eq.FxHandle(), 0u);
    // The effect lives on the stream: it takes parameters now and goes with the stream.
    const PeakEqParams band{0, 0.7f, 0, 1000, -6, -1};
    EXPECT_TRUE(BASS_FXSetParameters(eq.FxHandle(), &band));
    const BassHandle fx = eq.FxHandle();
    player.Stop();
    EXPECT_FALSE(BASS_FXSetParameters(fx, &band));
}

// Levels are read before volume and pan but after the equaliser, so a band's
// gain on the clip's own tone shows in them.
TEST_F(EqalizerTest, BandGainsReachTheStreamAtOpenAndWhilePlaying)
{
    const auto settlesAt = [&](double low, double high) {
        return WaitFor([&] {
            player.ChannelLevel(false);
            return player.Channel.left > low && player.Channel.left < high;
        });
    };
    eq.HzAdd(1000);
    eq.writeHzLevel(1000, -12); // 0.5 * 10^(-12/20) = 0.126
    player.Play(wav);
    EXPECT_TRUE(settlesAt(0.09, 0.16)) << player.Channel.left;

    eq.writeHzLevel(1000, 0);
    EXPECT_TRUE(settlesAt(0.45, 0.55)) << player.Channel.left;
}

TEST_F(EqalizerTest, ResetFreesTheStreamAndForgetsBandsAndBalance)
{
    eq.AutoLoad();
    eq.SetBalance(30);
    player.Play(wav);
    eq.Reset();
    EXPECT_EQ(player.Status(), -1);
    EXPECT_EQ(player.filename(), wav); // freed, not forgotten
    EXPECT_EQ(eq.BandCount(), 0);
    EXPECT_EQ(eq.Balance(), 0);
}

} // namespace
} // namespace vu2::audio::test
