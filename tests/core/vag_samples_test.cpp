// The PlayStation release's sound samples in a loaded archive: banks listed
// with and without their headers, one sample replaced with the header and
// body rewritten together, lying headers refused, and sound files in and out.
#include "document/VagSamples.h"

#include "archive/ArchiveSession.h"
#include "base/ByteOrder.h"
#include "base/Errors.h"
#include "document/ScanDat.h"
#include "sound/SpuAdpcm.h"
#include "sound/VabHeader.h"
#include "sound/VagFile.h"
#include "sound/WavAudio.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/RewriteAndRead.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>

namespace fs = std::filesystem;

namespace vu2 {
namespace {

using test::Pattern;

// Codes that Load gives the builder for a sound bank header, its body and a config entry; kPs1 is
// the release code that ScanDat is given.
constexpr uint32_t kHeader = 3, kBody = 4, kConfig = 5;
constexpr int kPs1 = 1;

// A tone of `blocks` ADPCM blocks after the leading silent one; `pitch` tells samples apart.
Bytes Tone(size_t blocks, double pitch)
{
    // pitch is the step in radians per sample, so each tone differs from the others in its blocks.
    std::vector<int16_t> pcm(blocks * kAdpcmBlockSamples);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(9000 * std::sin(pitch * static_cast<double>(i)));
    return EncodeVagSample(pcm);
}

Bytes Joined(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint32_t> Sizes(const std::vector<Bytes>& parts)
{
    std::vector<uint32_t> out;
    for (const Bytes& p : parts)
        out.push_back(static_cast<uint32_t>(p.size()));
    return out;
}

class VagSamples : public testing::Test {
protected:
    void SetUp() override
    {
        // Tone(1, ...) is the silent block plus one sound block, so sample 2 is two blocks long.
        m_samples = {Tone(3, 0.05), Tone(1, 0.2), Tone(6, 0.4)};
        // Sample 2 loops from its first sound block to its end.
        m_samples[1][kAdpcmBlockBytes + 1] |= kAdpcmLoopStart;
        // With one sound block, the last block is also the first sound block, so loop start and
        // repeat are set on the same block.
        m_samples[1][m_samples[1].size() - kAdpcmBlockBytes + 1] |= kAdpcmRepeat;
        m_loose = {Tone(2, 0.1), Tone(4, 0.3)};
    }
    void TearDown() override { m_cat.DatFile.reset(); }

    // Data, the header and body of a bank of three, a config entry, a body of
    // two without a header, and data after it.
    void Load(Bytes header = {})
    {
        if (header.empty())
            header = NewVabHeader(Sizes(m_samples));
        // Entries 1 to 6: data, header, headed body, config, a body with no header, data. The four
        // numbers land in DatP1 to DatP4 of that entry and are checked after a replace.
        m_built = test::ArchiveBuilder()
                      .Add(0, Pattern(3000, 1))
                      .Add(kHeader, header, {1, 2, 3, 4})
                      .Add(kBody, Joined(m_samples), {5, 6, 7, 8})
                      .Add(kConfig, Pattern(100, 2))
                      .Add(kBody, Joined(m_loose))
                      .Add(0, Pattern(5000, 3));
        m_path = (m_dir.Path() / "SOUND.DAT").string();
        {
            // The inner scope closes the stream, so the file is complete before OpenDatFile reads
            // it.
            FileStream f(m_path, FileStream::Mode::Create);
            f.WriteBuffer(m_built.Build());
        }
        // Each load starts from an empty view, so nothing from an earlier Load in the same test
        // stays behind.
        m_view = {};
        OpenDatFile(m_cat, m_path);
        ScanDat(*m_cat.DatFile, 1, kPs1, m_cat, m_view);
    }

    std::vector<Bytes> Listed() const
    {
        std::vector<Bytes> out;
        // Samples are numbered from 1, across both banks.
        for (int n = 1; n <= static_cast<int>(m_cat.VagSamples.size()); ++n)
            out.push_back(VagSampleBytes(m_cat, n));
        return out;
    }

    std::vector<Bytes> Expected() const
    {
        std::vector<Bytes> out = m_samples;
        // The headed bank's three come before the loose two, which is the order of the lines VAG
        // #1 to #5.
        out.insert(out.end(), m_loose.begin(), m_loose.end());
        return out;
    }

    std::string Refusal(const std::function<void()>& act)
    {
        try {
            act();
        } catch (const Error& e) {
            return e.what();
        }
        return "accepted";
    }

    test::TempFolder m_dir{"vu2-vag"};
    std::vector<Bytes> m_samples, m_loose;
    test::ArchiveBuilder m_built;
    std::string m_path;
    Catalogue m_cat;
    ScanView m_view;
};

TEST_F(VagSamples, ListsEveryBankWithOrWithoutItsHeader)
{
    Load();
    // Only the headed bank's samples get a program and a tone, here from the header that
    // NewVabHeader writes.
    EXPECT_EQ(m_view.EffectLines,
        (std::vector<std::string>{"VAG #1 (program 0, tone 0)", "VAG #2 (program 0, tone 1)",
            "VAG #3 (program 0, tone 2)", "VAG #4", "VAG #5"}));
    EXPECT_TRUE(m_view.EnableSoundB);
    EXPECT_TRUE(m_view.MusicLines.empty());
    EXPECT_EQ(Listed(), Expected());
    EXPECT_EQ(DecodeVagSample(m_cat, 2), DecodeAdpcm(m_samples[1]));

    // The PC release's codes mean other things: no samples there.
    ScanView pc;
    // Scanning again with release code 0 empties the samples that the earlier scan listed.
    ScanDat(*m_cat.DatFile, 1, 0, m_cat, pc);
    EXPECT_TRUE(m_cat.VagSamples.empty());
    EXPECT_TRUE(pc.EffectLines.empty());
}

TEST_F(VagSamples, HeadersThatDoNotReadLeaveTheBodySplitAtItsEndFlags)
{
    for (const auto& [what, header] : std::vector<std::pair<std::string, Bytes>>{
             {"no pBAV", Pattern(2000, 9)},
             {"sizes past the body", NewVabHeader(std::vector<uint32_t>{4096, 4096})},
         }) {
        SCOPED_TRACE(what);
        Load(header);
        EXPECT_EQ(Listed(), Expected());
        // Without a readable header, a line carries no program and no tone.
        EXPECT_EQ(m_view.EffectLines[0], "VAG #1");
    }
}

TEST_F(VagSamples, BodiesThatAreNotAdpcmListNothingAndCannotBeReplaced)
{
    // Data, then a body, with or without a header before it.
    const auto loadBody = [&](const Bytes& body, bool headed) {
        // With a header the body is entry 3, without one it is entry 2, which the refusal below
        // names.
        m_built = test::ArchiveBuilder().Add(0, Pattern(3000, 1));
        if (headed)
            m_built.Add(kHeader, NewVabHeader(std::vector<uint32_t>{static_cast<uint32_t>(body.size())}));
        m_built.Add(kBody, body);
        m_path = (m_dir.Path() / "BANK.DAT").string();
        {
            FileStream f(m_path, FileStream::Mode::Create);
            f.WriteBuffer(m_built.Build());
        }
        m_view = {};
        OpenDatFile(m_cat, m_path);
        ScanDat(*m_cat.DatFile, 1, kPs1, m_cat, m_view);
    };
    const Bytes good = Tone(2, 0.3);
    const auto spoiled = [&](size_t at, uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    // A body of readable text, the same length as the good one, padded with zeros.
    Bytes text(good.size(), 0);
    std::memcpy(text.data(), "VU2VU SAMPLE EFFECT BANK", 24);
    for (const auto& [what, body, says] : std::vector<std::tuple<std::string, Bytes, std::string>>{
             {"text", text, "byte 0 has filter 5"},
             {"filter 5", spoiled(16, 0x52), "byte 16 has filter 5"},
             {"filter bit 7", spoiled(32, 0x82), "byte 32 has filter 8"},
             {"shift 13", spoiled(16, 0x1D), "byte 16 has shift 13"},
             {"unknown flag", spoiled(33, 0x08), "byte 32 has flags 0x08"},
         }) {
        for (const bool headed : {true, false}) {
            SCOPED_TRACE(what + (headed ? " after a header" : ""));
            loadBody(body, headed);
            EXPECT_TRUE(m_cat.VagSamples.empty());
            EXPECT_TRUE(m_view.EffectLines.empty());
            EXPECT_FALSE(m_view.EnableSoundB);
            const std::string refusal = Refusal([&] {
                // The replace still throws and names the body entry, even though nothing was
                // listed.
                ReplaceVagSample(m_cat, 1, Tone(1, 0.9), test::RewriteAndRead(m_cat, {false, false}, m_view));
            });
            EXPECT_NE(refusal.find("entry " + std::to_string(headed ? 3 : 2) + " is not a PlayStation sound bank body"),
                std::string::npos)
                << refusal;
            EXPECT_NE(refusal.find(says), std::string::npos) << refusal;
        }
    }
    // A cut block at the end is judged by the bytes it has.
    Bytes cut = good;
    // Tone(2, ...) is 48 bytes, so the added byte is byte 48, a block cut after its first byte.
    cut.push_back(0xF0);
    loadBody(cut, false);
    EXPECT_NE(RefusedBodiesNote(m_cat).find("byte 48 has filter 15"), std::string::npos);
    // 0x12 is filter 1 with shift 2, which passes.
    cut.back() = 0x12;
    loadBody(cut, false);
    EXPECT_EQ(m_cat.VagSamples.size(), 2u); // after the end block, the cut one is a sample of its own
}

TEST_F(VagSamples, ReplaceRewritesHeaderAndBodyAndKeepsEverythingElse)
{
    struct Case {
        int n;
        size_t blocks;
    };
    // First, middle and last of the headed bank, longer and shorter; and one of the bank without a header.
    for (const Case c : {Case{1, 9}, Case{1, 1}, Case{2, 5}, Case{3, 1}, Case{3, 12}, Case{4, 7}, Case{5, 1}}) {
        SCOPED_TRACE("VAG #" + std::to_string(c.n) + " as " + std::to_string(c.blocks) + " blocks");
        Load();
        const std::vector<Bytes> entries = {m_cat.EntryBytes(1), m_cat.EntryBytes(4), m_cat.EntryBytes(6)};
        const Bytes oldHeader = m_cat.EntryBytes(2);
        const Bytes fresh = Tone(c.blocks, 0.7);
        // ReplaceVagSample returns true when it wrote the file.
        ASSERT_TRUE(ReplaceVagSample(m_cat, c.n, fresh, test::RewriteAndRead(m_cat, {false, false}, m_view)));

        std::vector<Bytes> expected = Expected();
        Bytes& changed = expected[static_cast<size_t>(c.n - 1)];
        const Bytes now = VagSampleBytes(m_cat, c.n);
        // The new length is the given blocks, whatever the old length was.
        ASSERT_EQ(now.size(), fresh.size());
        // The sound as given; only the flags follow the original.
        EXPECT_EQ(DecodeAdpcm(now), DecodeAdpcm(fresh));
        const uint8_t ending = kAdpcmEnd | kAdpcmRepeat;
        // The end and repeat bits of the new last block are copied from the old sample's last
        // block.
        EXPECT_EQ(
            now[now.size() - kAdpcmBlockBytes + 1] & ending, changed[changed.size() - kAdpcmBlockBytes + 1] & ending);
        if (c.n == 2) {
            // The loop start set on sample 2's block 1 in SetUp survives the replace.
            EXPECT_EQ(now[kAdpcmBlockBytes + 1], kAdpcmLoopStart);
        }
        changed = now;
        EXPECT_EQ(Listed(), expected);

        EXPECT_EQ(m_cat.DatCount, 6);
        EXPECT_EQ((std::vector<Bytes>{m_cat.EntryBytes(1), m_cat.EntryBytes(4), m_cat.EntryBytes(6)}), entries);
        // The values given to the builder are kept for the header and the body.
        EXPECT_EQ(m_cat.DatP1[2], 1);
        EXPECT_EQ(m_cat.DatP4[3], 8);
        const Bytes header = m_cat.EntryBytes(2);
        if (c.n <= 3) {
            std::vector<Bytes> bank(expected.begin(), expected.begin() + 3);
            const VabHeader h = ReadVabHeader(header, m_cat.DatSize[3]);
            ASSERT_EQ(h.Samples.size(), 3u);
            for (size_t k = 0; k < 3; ++k)
                EXPECT_EQ(h.Samples[k].Size, bank[k].size());
            // The total length at byte 12 covers both the header and its body.
            EXPECT_EQ(LoadLE32(header.data() + 12), header.size() + m_cat.DatSize[3]);
            // Nothing but the size word and the total changed.
            size_t differing = 0;
            for (size_t i = 0; i < header.size(); ++i)
                differing += header[i] != oldHeader[i];
            // At most one 2-byte size word and the 4-byte total word: 6 bytes.
            EXPECT_LE(differing, 6u);
        } else {
            // Replacing a loose sample leaves the headed bank's header byte for byte.
            EXPECT_EQ(header, oldHeader);
        }
    }
}

TEST_F(VagSamples, SameSoundWritesNothing)
{
    Load();
    const auto before = fs::last_write_time(m_path);
    // Identical bytes return false, and the file's write time stays the same.
    EXPECT_FALSE(ReplaceVagSample(m_cat, 2, m_samples[1], test::RewriteAndRead(m_cat, {true, false}, m_view)));
    EXPECT_EQ(fs::last_write_time(m_path), before);
    // No .bak file appears.
    EXPECT_FALSE(fs::exists(m_path + ".bak"));
}

TEST_F(VagSamples, HeaderThatLiesIsRefusedAndNothingWritten)
{
    Bytes past = NewVabHeader(Sizes(m_samples));
    const VabHeader h = ReadVabHeader(past);
    // Word 3 of the table is the third sample's size; 0xFFF0 puts the sum far past the body.
    test::PutLE16(past, h.SizeTableAt + 6, 0xFFF0);
    Bytes many = NewVabHeader(Sizes(m_samples));
    // The sample count at byte 22.
    test::PutLE16(many, 22, 300);
    for (const auto& [what, header, says] : std::vector<std::tuple<std::string, Bytes, std::string>>{
             {"sum past the body", past, "but the body holds"},
             {"300 samples", many, "300 samples"},
         }) {
        SCOPED_TRACE(what);
        Load(header);
        const Bytes file = ReadWholeFile(m_path);
        const std::string refusal = Refusal([&] {
            ReplaceVagSample(m_cat, 1, Tone(2, 0.9), test::RewriteAndRead(m_cat, {true, false}, m_view));
        });
        EXPECT_NE(refusal.find("nothing was written"), std::string::npos) << refusal;
        EXPECT_NE(refusal.find(says), std::string::npos) << refusal;
        // The file is byte for byte as before.
        EXPECT_EQ(ReadWholeFile(m_path), file);
        EXPECT_FALSE(fs::exists(m_path + ".bak"));
    }
}

TEST_F(VagSamples, RefusesWhatIsNoSampleOrNoWholeBlocks)
{
    Load();
    // Sample 6 of 5.
    EXPECT_NE(Refusal([&] { VagSampleBytes(m_cat, 6); }).find("the file lists 5 samples"), std::string::npos);
    EXPECT_NE(Refusal([&] {
        // 24 bytes is not a whole number of 16-byte blocks.
        ReplaceVagSample(m_cat, 1, Bytes(24, 0), test::RewriteAndRead(m_cat, {false, false}, m_view));
    }).find("not whole ADPCM blocks"),
        std::string::npos);
}

// A sine of `seconds` at `rate` written by libsndfile in `format` with `channels` channels.
Bytes SoundFile(const fs::path& path, int format, int channels, int rate, double seconds)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    // For example 22050 * 0.5 = 11025 frames.
    const auto frames = static_cast<size_t>(rate * seconds);
    std::vector<float> data(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i)
        // A second channel is silent: the mix is the first at half its level.
        data[i * static_cast<size_t>(channels)]
            = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / rate));
    // Frames are interleaved, so with two channels every second float stays 0.
    sf_writef_float(f, data.data(), static_cast<sf_count_t>(frames));
    sf_close(f);
    // The test works on the file's bytes, read back after sf_close.
    return ReadWholeFile(path.string());
}

TEST(SoundFiles, AnyWavComesInAsOneChannelAtTheRateWanted)
{
    test::TempFolder dir("vu2-wav");
    struct Case {
        const char* what;
        int format, channels, rate;
    };
    for (const Case c : {Case{"8-bit", SF_FORMAT_PCM_U8, 1, 22050}, Case{"16-bit", SF_FORMAT_PCM_16, 1, 44100},
             Case{"24-bit stereo", SF_FORMAT_PCM_24, 2, 48000}, Case{"float", SF_FORMAT_FLOAT, 1, 11025}}) {
        SCOPED_TRACE(c.what);
        const Bytes file = SoundFile(dir.Path() / "in.wav", c.format, c.channels, c.rate, 0.5);
        const std::vector<int16_t> pcm = ReadSoundAsMono(file, 22050);
        // Half a second at 22050 Hz is 11025 samples, whatever rate it was written at; resampling
        // may add or lose one or two.
        ASSERT_NEAR(static_cast<double>(pcm.size()), 11025.0, 2.0);
        // A 440 Hz tone of amplitude 0.5, half that mixed with a silent channel.
        const double amplitude = 16384.0 * (c.channels == 2 ? 0.5 : 1.0);
        double noise = 0, signal = 0;
        // 200 samples are skipped at each end, where resampling has the least data around it.
        for (size_t i = 200; i + 200 < pcm.size(); ++i) {
            const double want = amplitude * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 22050);
            noise += (pcm[i] - want) * (pcm[i] - want);
            signal += want * want;
        }
        // 8-bit samples carry more rounding noise, so they get the lower bar.
        EXPECT_GT(10 * std::log10(signal / noise), c.format == SF_FORMAT_PCM_U8 ? 30.0 : 50.0);
    }
    // The message is copied out while the exception still lives.
    std::string refusal = "accepted";
    try {
        // Pattern bytes are no sound file, so reading them throws.
        ReadSoundAsMono(Pattern(500), 22050);
    } catch (const Error& e) {
        refusal = e.what();
    }
    EXPECT_NE(refusal.find("does not read"), std::string::npos);
}

TEST(SoundFiles, OneTooLongForASampleIsRefusedByItsHeader)
{
    // 50 s at 8 kHz are 1.1 M frames at 22,050 Hz; a sample holds 0.92 M.
    test::TempFolder dir("vu2-wav");
    // 50 s at 8000 Hz is 400000 frames.
    const Bytes file = SoundFile(dir.Path() / "long.wav", SF_FORMAT_PCM_U8, 1, 8000, 50);
    std::string refusal = "accepted";
    try {
        VagBlocksFromFile(file, 22050);
    } catch (const Error& e) {
        refusal = e.what();
    }
    // The header's length, not "more than" what was read before giving up.
    EXPECT_EQ(refusal,
        "The sound is 50 seconds long; a sample holds at most 41 "
        "seconds at 22050 Hz");
    // A sound of exactly the limit is taken, one frame less refuses it.
    EXPECT_EQ(ReadSoundAsMono(file, 8000, 400000).size(), 400000u);
    try {
        ReadSoundAsMono(file, 8000, 399999);
        ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
        // 399999 / 8000 is 49.99, reported as 49 seconds.
        EXPECT_NE(std::string(e.what()).find("at most 49 seconds"), std::string::npos) << e.what();
    }
}

TEST(SoundFiles, WavAndVagOutComeBackExactly)
{
    std::vector<int16_t> pcm(1000);
    // Steps of 97 modulo 65536 spread the values over the whole 16-bit range.
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(i * 97 % 65536 - 32768);
    const Bytes wav = WavFile16Mono(pcm, 22050);
    // At the same rate, a 16-bit mono WAV comes back sample for sample.
    EXPECT_EQ(ReadSoundAsMono(wav, 22050), pcm);
    const Bytes blocks = Tone(4, 0.3);
    const VagFile vag{0x20, 8000, "x", blocks};
    // The blocks come back unchanged from a .VAG file whose header gives 8000 Hz while 22050 is
    // asked for.
    EXPECT_EQ(VagBlocksFromFile(WriteVagFile(vag), 22050), blocks);
}

} // namespace
} // namespace vu2
