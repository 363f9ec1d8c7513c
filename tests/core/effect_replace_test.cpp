// One sound effect replaced in the loaded archive: the bank's table and the
// later effects move, and nothing else changes.
#include "document/EffectReplace.h"

#include "archive/ArchiveSession.h"
#include "base/Errors.h"
#include "document/EffectList.h"
#include "document/ScanDat.h"
#include "sound/EffectBankRewrite.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

namespace fs = std::filesystem;

namespace vu2 {
namespace {

using test::Pattern;

class EffectReplace : public testing::Test {
protected:
    void SetUp() override
    {
        m_dir = test::MakeTempFolder("vu2-se");
        ASSERT_FALSE(m_dir.empty());
    }
    void TearDown() override
    {
        m_cat.DatFile.reset();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // Three effects, the middle one first in the bank, between two other entries.
    void Load()
    {
        const Bytes bank = test::SoundBank({{2000, 300}, {1000, 500}, {2300, 77}, {0, 0}}, true, 2400);
        m_path = (m_dir / "GAME.DAT").string();
        {
            FileStream f(m_path, FileStream::Mode::Create);
            f.WriteBuffer(
                test::ArchiveBuilder().Add(0, Pattern(3000, 1)).Add(3, bank).Add(0, Pattern(5000, 2)).Build());
        }
        OpenDatFile(m_cat, m_path);
        ScanDat(*m_cat.DatFile, 1, 0, m_cat, m_view);
        ASSERT_EQ(m_cat.SeCount, 3);
    }

    std::vector<Bytes> Effects() const
    {
        std::vector<Bytes> out;
        for (int k = 1; k <= m_cat.SeCount; ++k)
            out.push_back(EffectBytes(m_cat, k));
        return out;
    }

    fs::path m_dir;
    std::string m_path;
    Catalogue m_cat;
    ScanView m_view;
};

TEST_F(EffectReplace, ShorterOrLongerKeepsEveryOtherEffectAndEntry)
{
    for (int k : {1, 2, 3})
        for (size_t size : {size_t{1}, size_t{499}, size_t{4096}}) {
            SCOPED_TRACE("effect " + std::to_string(k) + ", " + std::to_string(size) + " bytes");
            Load();
            std::vector<Bytes> expected = Effects();
            const Bytes first = m_cat.EntryBytes(1), last = m_cat.EntryBytes(3);
            const Bytes data = Pattern(size, static_cast<uint8_t>(40 + k));
            expected[static_cast<size_t>(k - 1)] = data;
            ReplaceSoundEffect(m_cat, k, data, {false, false, {}}, 1, 0, m_view);
            EXPECT_EQ(Effects(), expected);
            EXPECT_EQ(m_cat.EntryBytes(1), first);
            EXPECT_EQ(m_cat.EntryBytes(3), last);
            EXPECT_EQ(m_view.EffectLines.size(), 3u);
            m_cat.DatFile.reset();
        }
}

// Only whole tags count: a short or near-miss header is plain data.
TEST(EffectFiles, ExtensionFollowsTheBytes)
{
    using namespace std::literals;
    const auto bytes = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
    const struct {
        const char* name;
        Bytes data;
        const char* extension;
    } cases[] = {
        {"wave", bytes("RIFF\x24\0\0\0WAVEfmt "sv), "wav"},
        {"riff of another kind", bytes("RIFF\x24\0\0\0AVI LIST"sv), "bin"},
        {"cut before its kind", bytes("RIFF\x24\0\0\0WAV"sv), "bin"},
        {"vag", bytes("VAGp\0\0\0\x20"sv), "vag"},
        {"empty", {}, "bin"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EffectExtension(c.data), c.extension) << c.name;
}

TEST(EffectBank, OverlapsEmptyDataAndTheTableAreRefused)
{
    const Bytes overlapping = test::SoundBank({{1000, 300}, {1200, 300}, {0, 0}}, true, 2000);
    EXPECT_THROW(ReplaceEffect(overlapping, 1, Pattern(10)), Error);
    const Bytes fine = test::SoundBank({{1000, 300}, {1300, 300}, {0, 0}}, true, 2000);
    EXPECT_THROW(ReplaceEffect(fine, 1, Bytes{}), Error);
    EXPECT_THROW(ReplaceEffect(fine, 3, Pattern(10)), Error);
    const Bytes inTable = test::SoundBank({{268, 10}, {0, 0}}, true, 2000);
    EXPECT_THROW(ReplaceEffect(inTable, 1, Pattern(10)), Error);
}

} // namespace
} // namespace vu2
