#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compression/LZSSFlag.h"
#include "compression/MatchFinder.h"
#include "tests/support/SampleData.h"

namespace vu2 {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(std::string_view s)
{
    return Bytes(s.begin(), s.end());
}

Bytes Repeat(const Bytes& block, size_t times)
{
    Bytes out;
    for (size_t k = 0; k < times; ++k)
        out.insert(out.end(), block.begin(), block.end());
    return out;
}

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Sequence(int from, int count)
{
    Bytes out;
    for (int k = 0; k < count; ++k)
        out.push_back(static_cast<uint8_t>(from + k));
    return out;
}

// Groups of eight literals, each led by FF, and the 00 flag byte that follows
// a full last group. Valid for input without any 2-byte repetition.
Bytes AllLiterals(const Bytes& plain)
{
    Bytes out;
    for (size_t k = 0; k < plain.size(); k += 8) {
        const size_t items = std::min<size_t>(8, plain.size() - k);
        out.push_back(static_cast<uint8_t>((1u << items) - 1));
        out.insert(out.end(), plain.begin() + static_cast<std::ptrdiff_t>(k),
            plain.begin() + static_cast<std::ptrdiff_t>(k + items));
    }
    if (plain.size() % 8 == 0 && !plain.empty())
        out.push_back(0x00);
    return out;
}

TEST(LZSS, KnownEncodings)
{
    struct Case {
        std::string name;
        Bytes plain;
        Bytes packed;
    };
    const Bytes run35(35, 0x00);
    const Bytes seq256 = Sequence(0, 256);
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"abc", Text("abc"), {0x07, 0x61, 0x62, 0x63}},
        {"abc four times", Text("abcabcabcabc"), {0x07, 0x61, 0x62, 0x63, 0x03, 0x70}},
        // The second reference uses distance 18: the farthest of the equal matches.
        {"24 x a", Bytes(24, 'a'), {0x01, 0x61, 0x01, 0xF0, 0x12, 0x40}},
        {"eight literals end with a lone flag byte", Text("abcdefgh"),
            {0xFF, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x00}},
        {"run of 18", Bytes(18, 0x00), {0x01, 0x00, 0x01, 0xF0}},
        {"run of 35", run35, {0x01, 0x00, 0x01, 0xF0, 0x12, 0xF0}},
        {"nothing repeats: n + 1 + n/8", seq256, AllLiterals(seq256)},
        {"nothing repeats, partial group", Sequence(0, 13), AllLiterals(Sequence(0, 13))},
        // Distances above 255 carry their high bits in the low nibble; the 00
        // after the literals is now the flag byte of the reference's group.
        {"distance 256", Concat(seq256, Sequence(0, 17)), Concat(AllLiterals(seq256), {0x00, 0xF1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LZSSEncodeReference(c.plain), c.packed);
        EXPECT_EQ(LZSSEncodeIndexed(c.plain), c.packed);
        EXPECT_EQ(LZSSEncode(c.plain), c.packed);
        EXPECT_EQ(LZSSDecode(c.packed), c.plain);
    }
    EXPECT_EQ(AllLiterals(seq256).size(), 256u + 1 + 256 / 8);
}

TEST(LZSS, DecodesForeignData)
{
    struct Case {
        std::string name;
        Bytes packed;
        Bytes plain;
    };
    const std::vector<Case> cases = {
        {"lone flag byte", {0xFF}, {}},
        {"stray byte where a reference starts", {0x01, 0x41, 0x00}, {0x41}},
        {"literal missing after flag", {0x03, 0x41}, {0x41}},
        {"distance 0 gives zeros", {0x01, 0x41, 0x00, 0x10}, {0x41, 0, 0, 0}},
        {"distance beyond the output gives zeros", {0x0B, 0x41, 0x42, 0x03, 0x00, 0x43}, {0x41, 0x42, 0, 0, 0x43}},
        {"distance equal to the output is fine", {0x03, 0x41, 0x42, 0x02, 0x10}, {0x41, 0x42, 0x41, 0x42, 0x41}},
        {"largest distance, from the start", {0x00, 0xFF, 0xFF}, Bytes(17, 0)},
        {"reference cut after one byte", {0x01, 0x41, 0x01}, {0x41}},
        {"reference cut in a later group", {0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0x00, 0x08, 0xF0, 0x01},
            Concat(Repeat(Sequence(1, 8), 3), {1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LZSSDecode(c.packed), c.plain);
    }
}

struct Sample {
    std::string name;
    Bytes data;
};

std::vector<Sample> Samples()
{
    using namespace vu2::test;
    std::vector<Sample> out;
    const auto add = [&](std::string name, Bytes data) { out.push_back({std::move(name), std::move(data)}); };
    for (size_t n = 0; n <= 40; ++n) {
        add("three symbols " + std::to_string(n), RandomBytesFrom(n, 3, n));
    }
    // On both sides of where LZSSEncode turns to the index, exactly one of the
    // finder's blocks, just past it, and several.
    for (size_t n : {95u, 96u, 1000u, 4096u, 4113u, 9000u}) {
        const std::string size = " " + std::to_string(n);
        add("random" + size, RandomBytes(n, n));
        add("four symbols" + size, RandomBytesFrom(n, 4, n));
        add("runs" + size, RunsOfBytes(n, 40, n));
        add("zeros" + size, Bytes(n, 0));
        add("text" + size, TextLike(n, n));
    }
    // A few blocks of each, with every kind of area in the texture's rows.
    add("picture 16-bit", PictureLike16(128, 64, 7));
    add("texture 8-bit", TextureLike8(256, 64, 7));
    // Blocks repeating just inside, at and just past the window's reach.
    for (size_t period : {3u, 18u, 4094u, 4095u, 4096u}) {
        add("period " + std::to_string(period), Repeat(RandomBytesFrom(period, 200, period), 8200 / period + 2));
    }
    return out;
}

TEST(LZSS, FastEncoderMatchesReferenceAndRoundTrips)
{
    for (const Sample& s : Samples()) {
        SCOPED_TRACE(s.name);
        const Bytes packed = LZSSEncodeReference(s.data);
        ASSERT_EQ(LZSSEncodeIndexed(s.data), packed);
        ASSERT_EQ(LZSSEncode(s.data), packed);
        EXPECT_LE(packed.size(), s.data.size() + (s.data.empty() ? 0 : 1 + s.data.size() / 8));
        ASSERT_EQ(LZSSDecode(packed), s.data);
    }
}

// Stored form is what our encoder writes: every encoding it makes is
// recognised, decoded data is not, nor another valid encoding of the same
// bytes, nor foreign data the decoder merely accepts.
TEST(LZSS, RecognisesItsOwnEncodingsOnly)
{
    for (const Sample& s : Samples()) {
        SCOPED_TRACE(s.name);
        EXPECT_TRUE(IsLZSSEncoded(LZSSEncode(s.data)));
        if (s.data.size() >= 64) {
            EXPECT_FALSE(IsLZSSEncoded(s.data));
        }
    }
    const struct {
        const char* name;
        Bytes data;
        bool ours;
    } cases[] = {
        {"our encoding of abc four times", {0x07, 'a', 'b', 'c', 0x03, 0x70}, true},
        {"the same bytes as literals only", {0xFF, 'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 0x0F, 'c', 'a', 'b', 'c'},
            false},
        {"our encoding with one more flag byte", {0x07, 'a', 'b', 'c', 0x03, 0x70, 0x00}, false},
        {"a reference before the start", {0x0B, 0x41, 0x42, 0x03, 0x00, 0x43}, false},
        {"a lone flag byte", {0xFF}, false},
        {"nothing", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsLZSSEncoded(c.data), c.ours);
    }
}

TEST(LZSS, LargeInputsRoundTrip)
{
    // Too slow for the exhaustive encoder; the decoder checks the fast one.
    for (const Bytes& data : {test::PictureLike16(320, 240, 1), test::TextureLike8(256, 256, 1),
             test::RunsOfBytes(300000, 5000, 1), Bytes(200000, 0x00)}) {
        ASSERT_EQ(LZSSDecode(LZSSEncode(data)), data);
    }
}

TEST(MatchFinder, AgreesWithExhaustiveSearchAtEveryPosition)
{
    for (const Sample& s : Samples()) {
        SCOPED_TRACE(s.name);
        MatchFinder finder(s.data);
        const int32_t size = static_cast<int32_t>(s.data.size());
        // Including the look-ahead past the last byte, and with every lower
        // bound the encoder asks for. A 1-byte match is no match to the encoder,
        // and the finder reports it as none.
        for (int32_t p = 0; p <= size; ++p) {
            const TMatch exact = FindMatch(p, s.data);
            for (int32_t minLen = 18; minLen >= 2; --minLen) {
                const TMatch want = exact.Len >= minLen ? exact : TMatch{0, 0, static_cast<uint16_t>(p)};
                const TMatch got = finder.Find(p, minLen);
                ASSERT_EQ(got, want) << "at " << p << " for at least " << minLen << ": want Len " << want.Len
                                     << " Dist " << want.Dist << ", got Len " << got.Len << " Dist " << got.Dist;
            }
        }
    }
}

TEST(MatchFinder, MayStartAnywhere)
{
    const Bytes data = test::PictureLike16(128, 64, 3);
    for (int32_t start : {4095, 4096, 5000, 9000}) {
        SCOPED_TRACE(start);
        MatchFinder finder(data);
        for (int32_t p = start; p < start + 200; ++p) {
            TMatch want = FindMatch(p, data);
            if (want.Len < 2)
                want = {0, 0, static_cast<uint16_t>(p)};
            ASSERT_EQ(finder.Find(p), want) << "at " << p;
        }
    }
}

TEST(MatchFinder, ExhaustiveSearchKeepsItsLimits)
{
    struct Case {
        std::string name;
        Bytes input;
        int32_t pos;
        TMatch want;
    };
    const Bytes zeros(40, 0);
    const std::vector<Case> cases = {
        {"first byte has no history", Text("aaa"), 0, {0, 0, 0}},
        {"single byte match", Text("ab-a"), 3, {1, 0, 3}},
        {"stops at the end of the input", zeros, 30, {10, 0, 30}},
        {"at most 17, farthest first", zeros, 20, {17, 0, 20}},
        {"past the end", zeros, 40, {0, 0, 40}},
        {"window reaches 4095 back", Concat(Concat(Text("xy"), Bytes(4093, 0)), Text("xy")), 4095, {2, 0, 4095}},
        {"not 4096", Concat(Concat(Text("xy"), Bytes(4094, 0)), Text("xy")), 4096, {0, 0, 4096}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindMatch(c.pos, c.input), c.want);
    }
}

} // namespace
} // namespace vu2
