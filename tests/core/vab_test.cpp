// PlayStation sound banks and .VAG files: a header built by hand read back,
// headers that lie refused with a reason, the size table changed in one
// place, a body split at its end flags, and .VAG files written and read.
#include "base/ByteOrder.h"
#include "base/Errors.h"
#include "sound/SpuAdpcm.h"
#include "sound/VabHeader.h"
#include "sound/VagFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace vu2 {
namespace {

using Bytes = std::vector<uint8_t>;

// A header of `programs` programs whose sizes table lists `sizes`; tone t of
// program p plays sample tones[p][t] (from 1) where given.
Bytes MakeHeader(int programs, const std::vector<uint32_t>& sizes, const std::vector<std::vector<int>>& tones = {})
{
    // Tone records follow the fixed part and the records of all kVabPrograms programs, but only
    // the tone records of the programs used are present; the size table comes after them.
    const size_t tonesAt = kVabFixedBytes + kVabPrograms * kVabProgramBytes;
    const size_t tableAt = tonesAt + static_cast<size_t>(programs) * kVabTonesPerProgram * kVabToneBytes;
    Bytes h(tableAt + kVabSizeWords * 2, 0);
    std::memcpy(h.data(), "pBAV", 4);
    // Version 7 at byte 4 and the whole header's length at byte 12; the program count is at 18 and
    // the sample count at 22.
    StoreLE32(h.data() + 4, 7);
    StoreLE32(h.data() + 12, static_cast<uint32_t>(h.size()));
    StoreLE16(h.data() + 18, static_cast<uint16_t>(programs));
    StoreLE16(h.data() + 22, static_cast<uint16_t>(sizes.size()));
    for (size_t i = 0; i < sizes.size(); ++i)
        StoreLE16(h.data() + tableAt + 2 * (i + 1), static_cast<uint16_t>(sizes[i] / 8));
    for (size_t p = 0; p < tones.size(); ++p)
        for (size_t t = 0; t < tones[p].size(); ++t)
            StoreLE16(h.data() + tonesAt + (p * kVabTonesPerProgram + t) * kVabToneBytes + 22,
                static_cast<uint16_t>(tones[p][t]));
    return h;
}

// Returns the message, or "accepted" if nothing was thrown, so a test can search the result either
// way.
std::string Refusal(const std::function<void()>& read)
{
    try {
        read();
    } catch (const Error& e) {
        return e.what();
    }
    return "accepted";
}

TEST(VabHeader, ListsEachSampleWithItsPlaceAndTone)
{
    // Program 0 tone 1 plays sample 3, and program 1 tones 0 and 1 play samples 1 and 2, which
    // gives the expected programs {1, 1, 0}.
    const Bytes h = MakeHeader(2, {64, 32, 128}, {{0, 3}, {1, 2}});
    // 224 = 64 + 32 + 128, the body exactly. Offsets are running sums of the sizes: 0, 64 and 96.
    const VabHeader vab = ReadVabHeader(h, 224);
    EXPECT_EQ(vab.Version, 7u);
    ASSERT_EQ(vab.Samples.size(), 3u);
    const uint32_t offsets[] = {0, 64, 96}, sizes[] = {64, 32, 128};
    const int programs[] = {1, 1, 0}, tonesOf[] = {0, 1, 1};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(vab.Samples[i].Offset, offsets[i]) << i;
        EXPECT_EQ(vab.Samples[i].Size, sizes[i]) << i;
        EXPECT_EQ(vab.Samples[i].Program, programs[i]) << i;
        EXPECT_EQ(vab.Samples[i].Tone, tonesOf[i]) << i;
    }
}

TEST(VabHeader, HeadersThatLieAreRefusedSayingHow)
{
    struct Case {
        const char* What;
        Bytes Header;
        int64_t Body;
        const char* Says;
    };
    Bytes noMagic = MakeHeader(1, {64});
    noMagic[0] = 'x';
    Bytes oldVersion = MakeHeader(1, {64});
    StoreLE32(oldVersion.data() + 4, 4);
    Bytes tooMany = MakeHeader(1, {64});
    StoreLE16(tooMany.data() + 22, 300);
    Bytes programs = MakeHeader(1, {64});
    StoreLE16(programs.data() + 18, 129);
    Bytes cut = MakeHeader(3, {64});
    cut.resize(cut.size() - 1);
    const Case cases[] = {
        {"no magic", noMagic, -1, "does not start with \"pBAV\""},
        {"version 4", oldVersion, -1, "its version is 4"},
        {"300 samples", tooMany, -1, "names 300 samples"},
        {"129 programs", programs, -1, "129 programs"},
        {"cut short", cut, -1, "too short"},
        {"sizes past the body", MakeHeader(1, {64, 4096}), 4000, "take 4160 bytes, but the body holds 4000"},
        {"empty", Bytes{}, -1, "does not start"},
    };
    for (const Case& c : cases)
        EXPECT_NE(Refusal([&] { ReadVabHeader(c.Header, c.Body); }).find(c.Says), std::string::npos) << c.What;
}

TEST(VabHeader, ASampleSizeChangesTwoBytesOfTheTableOnly)
{
    const Bytes h = MakeHeader(1, {64, 32, 128});
    // Sample index 1 counts from 0: the second entry in the table.
    const Bytes changed = WithSampleSize(h, 1, 4096);
    ASSERT_EQ(changed.size(), h.size());
    size_t differing = 0;
    for (size_t i = 0; i < h.size(); ++i)
        differing += h[i] != changed[i];
    EXPECT_LE(differing, 2u);
    const VabHeader vab = ReadVabHeader(changed);
    EXPECT_EQ(vab.Samples[1].Size, 4096u);
    // Every later offset moves: 64 + 4096.
    EXPECT_EQ(vab.Samples[2].Offset, 64u + 4096u);
    EXPECT_NE(Refusal([&] { WithSampleSize(h, 1, 12); }).find("multiple of 8"), std::string::npos);
    // Index 3 is a fourth sample, and the table has three.
    EXPECT_NE(Refusal([&] { WithSampleSize(h, 3, 16); }).find("no sample 4"), std::string::npos);
}

TEST(VabHeader, ABodyWithoutAHeaderSplitsAtEndFlags)
{
    // Six 16-byte blocks and 5 bytes of a seventh.
    Bytes body(16 * 6 + 5, 0);
    body[16 * 1 + 1] = kAdpcmEnd; // sample 1: blocks 0 and 1
    body[16 * 2 + 1] = kAdpcmEnd | kAdpcmRepeat; // sample 2: block 2
    // blocks 3 to 5 and the cut rest have no end flag: one last sample
    const std::vector<VabSample> samples = SplitAtEndFlags(body);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].Offset, 0u);
    EXPECT_EQ(samples[0].Size, 32u);
    EXPECT_EQ(samples[1].Offset, 32u);
    EXPECT_EQ(samples[1].Size, 16u);
    EXPECT_EQ(samples[2].Offset, 48u);
    // Blocks 3 to 5 are 48 bytes, and the 5 cut bytes stay with the last sample.
    EXPECT_EQ(samples[2].Size, 16u * 3 + 5);
    EXPECT_TRUE(SplitAtEndFlags({}).empty());
}

TEST(VagFile, WrittenAndReadBackAndLiesRefused)
{
    VagFile vag;
    vag.SampleRate = 11025;
    vag.Name = "a name longer than sixteen bytes";
    vag.Blocks = EncodeAdpcm(std::vector<int16_t>(100, 500));
    const Bytes file = WriteVagFile(vag);
    ASSERT_EQ(file.size(), kVagHeaderBytes + vag.Blocks.size());
    EXPECT_EQ(LoadBE32(file.data() + 12), vag.Blocks.size());
    const VagFile back = ReadVagFile(file);
    EXPECT_EQ(back.SampleRate, 11025u);
    // The name is written as at most 16 bytes, so it comes back cut to 16.
    EXPECT_EQ(back.Name, "a name longer th");
    EXPECT_EQ(back.Blocks, vag.Blocks);

    Bytes longer = file;
    // The header's big-endian length at byte 12 now claims one byte more than follows it.
    StoreBE32(longer.data() + 12, static_cast<uint32_t>(vag.Blocks.size() + 1));
    Bytes rate = file;
    // Sample rate, big-endian, at byte 16.
    StoreBE32(rate.data() + 16, 0);
    Bytes notVag = file;
    notVag[0] = 'X';
    EXPECT_NE(Refusal([&] { ReadVagFile(longer); }).find("follow its header"), std::string::npos);
    EXPECT_NE(Refusal([&] { ReadVagFile(rate); }).find("sample rate is 0"), std::string::npos);
    EXPECT_NE(Refusal([&] { ReadVagFile(notVag); }).find("\"VAGp\""), std::string::npos);
    EXPECT_NE(
        Refusal([&] { ReadVagFile(Bytes(file.begin(), file.begin() + 20)); }).find("cut short"), std::string::npos);
}

} // namespace
} // namespace vu2
