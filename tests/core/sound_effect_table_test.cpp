/*
 * Checks that DecodeSE reads the table of sound effect offset and length pairs from catalogue
 * entry 1 of a file, and adds one numbered line per effect it finds. A table ends only at a pair
 * whose length is 0, at 254 effects, or where the bank runs out of whole pairs. Empty and short
 * banks give no effects, and an entry of length 0 reads nothing. An entry that reaches past the
 * end of the file throws the stream's read error before any line is added.
 */
#include "document/EffectList.h"

#include "base/Errors.h"
#include "tests/support/ArchiveBuilder.h"

#include <gtest/gtest.h>

namespace vu2 {
namespace {

using test::SoundBank;
using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

// The bank as entry 1 of a file, behind 2048 bytes of something else.
struct Loaded {
    explicit Loaded(const Bytes& bank)
        : file(Bytes(2048, 0xEE))
    {
        // The constructor's filler fills the first 2048 bytes, so the bank is written after it; a
        // decoder that read from offset 0 rather than DatPointer would see 0xEE bytes, not the
        // table.
        file.Seek(2048);
        file.WriteBuffer(bank);
        cat.DatPointer[1] = 2048;
        cat.DatSize[1] = static_cast<uint32_t>(bank.size());
    }
    Pairs Decode()
    {
        // DecodeSE fills SeCount and the 1-based SeOffset and SeSize arrays of the catalogue, and
        // appends its lines to `lines`.
        DecodeSE(file, cat, 1, lines);
        Pairs got;
        for (int k = 1; k <= cat.SeCount; ++k)
            got.emplace_back(static_cast<uint32_t>(cat.SeOffset[static_cast<size_t>(k)]),
                static_cast<uint32_t>(cat.SeSize[static_cast<size_t>(k)]));
        return got;
    }
    MemoryStream file;
    Catalogue cat;
    std::vector<std::string> lines;
};

// Every pair has a nonzero length, so none of them ends the table; k = 3 gives (4144, 3).
Pairs Numbered(size_t n)
{
    Pairs p;
    for (size_t k = 1; k <= n; ++k)
        p.emplace_back(static_cast<uint32_t>(4096 + 16 * k), static_cast<uint32_t>(k));
    return p;
}

// The (0, 0) pair ends the table, and it never appears among the decoded pairs.
Pairs WithEnd(Pairs p)
{
    p.emplace_back(0, 0);
    return p;
}

TEST(SoundEffectTable, TablesAndDamagedBanks)
{
    const Pairs two{{4096, 1000}, {5096, 2000}};
    const Pairs three{{4096, 1000}, {5096, 2000}, {7096, 30}};
    const struct {
        const char* name;
        Bytes bank;
        Pairs expected;
    } cases[] = {
        {"table at 272", SoundBank(WithEnd(two), false, 8000), two},
        {"table at 264", SoundBank(WithEnd(two), true, 8000), two},
        // only the length ends the table
        {"offset 0 is an effect", SoundBank({{0, 500}, {4096, 1000}, {0, 0}}, false), {{0, 500}, {4096, 1000}}},
        {"first pair ends the table", SoundBank({{4096, 0}, {5096, 2000}, {0, 0}}, true), {}},
        {"empty bank", {}, {}},
        {"too short for the word at 264", Bytes(267, 1), {}},
        {"cut inside the third pair", SoundBank(three, false, 272 + 2 * 8 + 5), two},
        {"no terminating pair", SoundBank(three, true), three},
        {"254 effects", SoundBank(WithEnd(Numbered(254)), false), Numbered(254)},
        {"more than 254 effects", SoundBank(WithEnd(Numbered(300)), false), Numbered(254)},
        {"more than 254 without end", SoundBank(Numbered(300), true), Numbered(254)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded bank(c.bank);
        EXPECT_EQ(bank.Decode(), c.expected);
        // ASSERT rather than EXPECT, so front() and back() are never called on an empty vector
        // when the counts differ.
        ASSERT_EQ(bank.lines.size(), c.expected.size());
        if (!c.expected.empty()) {
            EXPECT_EQ(bank.lines.front(), "Sound Effect #1");
            EXPECT_EQ(bank.lines.back(), "Sound Effect #" + std::to_string(c.expected.size()));
        }
    }
}

// An entry of size 0 with the rest of the file behind it: nothing is read,
// not even into the empty buffer (which has no address).
TEST(SoundEffectTable, EmptyBankInsideTheFile)
{
    Loaded bank(SoundBank(WithEnd({{4096, 1000}}), false, 8000));
    // This changes only the catalogue's length; the 8000 bytes of the bank still follow the filler
    // in the file.
    bank.cat.DatSize[1] = 0;
    EXPECT_TRUE(bank.Decode().empty());
    EXPECT_TRUE(bank.lines.empty());
}

TEST(SoundEffectTable, BankPastTheEndOfTheFile)
{
    Loaded bank(SoundBank(WithEnd({{4096, 1000}}), false, 8000));
    // 2048 + 8001 is one byte past the end of the file, so the read fails before any line is
    // written.
    bank.cat.DatSize[1] = 8001;
    try {
        bank.Decode();
        FAIL() << "expected a read error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
    EXPECT_TRUE(bank.lines.empty());
}

} // namespace
} // namespace vu2
