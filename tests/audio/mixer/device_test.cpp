// Start-up, shutdown and configuration of the audio library.
#include "tests/audio/layer_support.h"

#include <cstring>
#include <string>

namespace vu2::audio::test {
namespace {

TEST(LayerDevice, VersionsCarryTheInterfaceVersion)
{
    // The upper 16 bits of each version number must match.
    EXPECT_EQ(BASS_GetVersion() >> 16, 0x0204u);
    EXPECT_EQ(BASS_FX_GetVersion() >> 16, 0x0204u);
}

TEST(LayerDevice, ConfigurationIsKeptAndUnknownOptionsRefused)
{
    // Every option set here must read back as set, with float DSP tried both on and off.
    const struct {
        uint32_t option, value;
    } cases[] = {{kConfigNetPlaylist, 1}, {kConfigUpdateThreads, 25}, {kConfigFloatDsp, 1}, {kConfigFloatDsp, 0},
        {kConfigNetTimeout, 3000}};
    for (const auto& c : cases) {
        EXPECT_TRUE(BASS_SetConfig(c.option, c.value)) << c.option;
        EXPECT_EQ(BASS_GetConfig(c.option), c.value) << c.option;
    }
    // An option code the library does not know.
    EXPECT_FALSE(BASS_SetConfig(12345, 1));
    EXPECT_EQ(BASS_ErrorGetCode(), kErrorIllType);
    // Sets the net timeout to 5000, so no later test in the process sees the 3000 set above.
    BASS_SetConfig(kConfigNetTimeout, 5000);
}

TEST(LayerDevice, InitFreeAndInitAgain)
{
    // Not a LayerTest, so the driver is set here; the 0 keeps any value already set.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    DeviceInfo info{};
    // Before Init, both queries and stream creation fail with an init error.
    EXPECT_FALSE(BASS_GetInfo(&info));
    EXPECT_EQ(BASS_ErrorGetCode(), kErrorInit);
    EXPECT_EQ(BASS_StreamCreate(44100, 2, kSampleFloat, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), kErrorInit);

    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    // A second Init without a Free in between fails.
    EXPECT_FALSE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), kErrorAlready);
    ASSERT_TRUE(BASS_GetInfo(&info));
    EXPECT_EQ(info.freq, 44100u);
    // The dummy driver cannot tell a highest rate: the fallback.
    if (std::string(getenv("SDL_AUDIODRIVER")) == "dummy") {
        EXPECT_EQ(info.maxrate, 44100u);
    }
    // maxrate is the 7th 32-bit field, where the player reads it.
    uint32_t words[7];
    // Copies the struct's first seven words to check the field's place in the layout.
    std::memcpy(words, &info, sizeof words);
    EXPECT_EQ(words[6], info.maxrate);
    EXPECT_TRUE(BASS_Free());
    // A second Free, with nothing running, is an init error.
    EXPECT_FALSE(BASS_Free());
    EXPECT_EQ(BASS_ErrorGetCode(), kErrorInit);

    // Init after Free starts again at the new rate.
    ASSERT_TRUE(BASS_Init(-1, 48000, 0, nullptr, nullptr));
    ASSERT_TRUE(BASS_GetInfo(&info));
    EXPECT_EQ(info.freq, 48000u);
    EXPECT_TRUE(BASS_Free());
}

TEST(LayerDevice, NoUsableDriverFailsWithADeviceError)
{
    // The driver setting is saved so it can be put back afterwards, or unset again if it was
    // unset.
    const char* before = getenv("SDL_AUDIODRIVER");
    const std::string saved = before ? before : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_FALSE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    const int error = BASS_ErrorGetCode();
    // Either error code is accepted for a driver that does not exist.
    EXPECT_TRUE(error == kErrorDriver || error == kErrorDevice) << error;
    if (before)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
}

using LayerDeviceRunning = LayerTest;

TEST_F(LayerDeviceRunning, FloatProbeStreamIsMadeAndFreed)
{
    const Handle probe = BASS_StreamCreate(44100, 2, kSampleFloat, nullptr, nullptr);
    ASSERT_NE(probe, 0u);
    ChannelInfo info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(probe, &info));
    EXPECT_EQ(info.freq, 44100u);
    EXPECT_EQ(info.chans, 2u);
    EXPECT_EQ(info.flags & kSampleFloat, kSampleFloat);
    EXPECT_TRUE(BASS_StreamFree(probe));
    // A stream freed twice gives a handle error the second time.
    EXPECT_FALSE(BASS_StreamFree(probe));
    EXPECT_EQ(BASS_ErrorGetCode(), kErrorHandle);
}

} // namespace
} // namespace vu2::audio::test
