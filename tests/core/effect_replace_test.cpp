// One sound effect replaced in the loaded archive: the bank's table and the
// later effects move, and nothing else changes.
#include "document/EffectReplace.h"

#include "archive/ArchiveSession.h"
#include "base/Errors.h"
#include "document/EffectList.h"
#include "document/ScanDat.h"
#include "sound/EffectBankRewrite.h"
#include "sound/SoundEffectTable.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/RewriteAndRead.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

namespace fs = std::filesystem;

namespace vu2 {
namespace {

using test::Pattern;

// Each test gets a fresh temporary folder. TearDown releases the open archive before the folder is
// removed.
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
        // Each pair gives an effect's offset and size inside the bank, and {0, 0} ends the list.
        // Effect 2 at 1000 comes first in the bank, and effect 3 ends at 2377, inside the 2400
        // bytes.
        const Bytes bank = test::SoundBank({{2000, 300}, {1000, 500}, {2300, 77}, {0, 0}}, true, 2400);
        m_path = (m_dir / "GAME.DAT").string();
        {
            FileStream f(m_path, FileStream::Mode::Create);
            f.WriteBuffer(
                test::ArchiveBuilder().Add(0, Pattern(3000, 1)).Add(3, bank).Add(0, Pattern(5000, 2)).Build());
        }
        OpenDatFile(m_cat, m_path);
        ScanDat(*m_cat.DatFile, 1, 0, m_cat, m_view);
        // Three pairs before the end mark give three effects.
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
    // Each effect is replaced by 1, 499 and 4096 bytes: shorter than any effect, just under effect
    // 2's 500 bytes, and longer than all of them. The archive is written and loaded anew for every
    // round.
    for (int k : {1, 2, 3})
        for (size_t size : {size_t{1}, size_t{499}, size_t{4096}}) {
            SCOPED_TRACE("effect " + std::to_string(k) + ", " + std::to_string(size) + " bytes");
            Load();
            std::vector<Bytes> expected = Effects();
            const Bytes first = m_cat.EntryBytes(1), last = m_cat.EntryBytes(3);
            const Bytes data = Pattern(size, static_cast<uint8_t>(40 + k));
            expected[static_cast<size_t>(k - 1)] = data;
            // RewriteAndRead gives the commit step that writes the new archive and scans it again
            // into m_view. That is why m_view must still show three effect lines afterwards.
            ReplaceSoundEffect(m_cat, k, data, test::RewriteAndRead(m_cat, {false, false, {}}, m_view));
            EXPECT_EQ(Effects(), expected);
            EXPECT_EQ(m_cat.EntryBytes(1), first);
            EXPECT_EQ(m_cat.EntryBytes(3), last);
            EXPECT_EQ(m_view.EffectLines.size(), 3u);
            // The file is released before the next Load creates GAME.DAT again.
            m_cat.DatFile.reset();
        }
}

// Only whole tags count: a short or near-miss header is plain data.
TEST(EffectFiles, ExtensionFollowsTheBytes)
{
    using namespace std::literals;
    // The cases are built from string_view literals, so their embedded zero bytes are kept; a
    // plain C string would stop at the first zero.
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
    // Effect 1 spans 1000 to 1300 and so overlaps effect 2, which starts at 1200. In the second
    // bank, empty new data is refused, and so is effect 3, because that bank holds only two
    // effects.
    EXPECT_THROW(ReplaceEffect(overlapping, 1, Pattern(10)), Error);
    const Bytes fine = test::SoundBank({{1000, 300}, {1300, 300}, {0, 0}}, true, 2000);
    EXPECT_THROW(ReplaceEffect(fine, 1, Bytes{}), Error);
    EXPECT_THROW(ReplaceEffect(fine, 3, Pattern(10)), Error);
}

// The table stays at its fixed place, so an effect before or on it, or one
// lying on table bytes the new numbers change, stops the replacement, and
// the message names both effects. Table bytes an effect lies on that keep
// their values do not.
TEST(EffectBank, TheTableNeverMovesUnderAnEffect)
{
    const struct {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> pairs; // table at 264
        int k;
        size_t size;
        const char* refusal; // nullptr: replaced
    } cases[] = {
        {"before the table", {{100, 50}, {1000, 10}, {0, 0}}, 1, 10, "Sound effect 1 lies before the bank's table"},
        {"on another's pair", {{1000, 10}, {270, 4}, {0, 0}}, 2, 4,
            "Sound effect 2 lies on the bank's table, on the pair of sound effect 1"},
        {"on the end marker", {{1000, 10}, {282, 4}, {0, 0}}, 2, 4,
            "Sound effect 2 lies on the bank's table, on its end marker"},
        {"another lies on the changed length", {{1000, 300}, {266, 24}, {0, 0}}, 1, 10,
            "Sound effect 2 lies on the bank's table, on the pair of sound effect 1, which replacing sound effect 1 "
            "would change"},
        {"another lies on a moved offset", {{1500, 100}, {1000, 300}, {260, 40}, {0, 0}}, 2, 10,
            "Sound effect 3 lies on the bank's table, on the pair of sound effect 1, which replacing sound effect 2 "
            "would change"},
        {"another lies on bytes that keep their values", {{1000, 300}, {270, 20}, {0, 0}}, 1, 10, nullptr},
        {"same length changes no table byte", {{1500, 100}, {1000, 300}, {260, 40}, {0, 0}}, 2, 300, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bank = test::SoundBank(c.pairs, true, 2000);
        std::string error;
        try {
            // The result is read back through its own table. This checks that effect k holds the
            // new data and that every other effect still holds its old bytes.
            const Bytes out = ReplaceEffect(bank, c.k, Pattern(c.size, 9));
            MemoryStream in(out);
            const std::vector<EffectSpan> effects = ReadEffectTable(in, 0, static_cast<int64_t>(out.size()));
            ASSERT_EQ(effects.size(), c.pairs.size() - 1);
            for (size_t j = 0; j < effects.size(); ++j) {
                const Bytes was(bank.begin() + c.pairs[j].first, bank.begin() + c.pairs[j].first + c.pairs[j].second);
                const Bytes now(out.begin() + effects[j].Offset, out.begin() + effects[j].Offset + effects[j].Size);
                EXPECT_EQ(now, static_cast<int>(j) + 1 == c.k ? Pattern(c.size, 9) : was) << "effect " << j + 1;
            }
        } catch (const Error& e) {
            error = e.what();
        }
        if (c.refusal)
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        else
            EXPECT_EQ(error, "");
    }
}

// A refusal comes before anything is written: the user's file stays byte for
// byte, and no backup is made. So does a replacement with the bytes the
// effect holds already.
TEST_F(EffectReplace, RefusedOrUnchangedWritesNothing)
{
    // Effect 2 lies on effect 1's length in the table.
    const Bytes onTable = test::SoundBank({{1000, 300}, {266, 24}, {0, 0}}, true, 2000);
    const Bytes archive = test::ArchiveBuilder().Add(0, Pattern(3000, 1)).Add(3, onTable).Build();
    // Both backup flags are set, so any write that got past the refusal would also leave a ".bak"
    // file behind.
    const BackupOptions backup{true, true, {}};
    const auto load = [&] {
        m_cat.DatFile.reset();
        m_path = (m_dir / "GAME.DAT").string();
        {
            FileStream f(m_path, FileStream::Mode::Create);
            f.WriteBuffer(archive);
        }
        OpenDatFile(m_cat, m_path);
        ScanDat(*m_cat.DatFile, 1, 0, m_cat, m_view);
        ASSERT_EQ(m_cat.SeCount, 2);
    };

    load();
    try {
        // Replacing effect 1 would change its length in the table, and effect 2 lies on that
        // length, so the call must throw before anything is written.
        ReplaceSoundEffect(m_cat, 1, Pattern(10), test::RewriteAndRead(m_cat, backup, m_view));
        ADD_FAILURE() << "an effect on the table was overwritten";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("Sound effect 2 lies on the bank's table, on the pair of sound effect 1"),
            std::string::npos)
            << e.what();
    }
    EXPECT_EQ(ReadWholeFile(m_path), archive);
    EXPECT_FALSE(fs::exists(m_path + ".bak"));

    load();
    const Bytes same = EffectBytes(m_cat, 1);
    // Data equal to the effect's current bytes makes ReplaceSoundEffect return false and write
    // nothing, not even a backup.
    EXPECT_FALSE(ReplaceSoundEffect(m_cat, 1, same, test::RewriteAndRead(m_cat, backup, m_view)));
    EXPECT_EQ(ReadWholeFile(m_path), archive);
    EXPECT_FALSE(fs::exists(m_path + ".bak"));
}

} // namespace
} // namespace vu2
