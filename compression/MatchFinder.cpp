#include "compression/MatchFinder.h"

#include "base/ByteOrder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace vu2 {
namespace {

constexpr uint64_t kMul0 = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kMul1 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kMul2 = 0x165667B19E3779F9ull;

// Eight bytes as a little-endian number, so keys do not depend on the host.
uint64_t Load8(const uint8_t* p)
{
    uint64_t w = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&w, p, 8);
        return w;
    } else {
        return LoadLEBytes(p, 8);
    }
}

// The first `count` bytes at p (fewer than 8), the rest zero.
uint64_t LoadPart(const uint8_t* p, int32_t count)
{
    return LoadLEBytes(p, static_cast<size_t>(count));
}

constexpr uint64_t LowBytes(uint64_t w, int32_t count)
{
    return count >= 8 ? w : w & ((uint64_t{1} << (8 * count)) - 1);
}

TMatch NoMatch(int32_t pos)
{
    return {0, 0, static_cast<uint16_t>(pos)};
}

TMatch Match(int32_t pos, int32_t len, int32_t start)
{
    return {static_cast<uint16_t>(len), static_cast<uint16_t>(start), static_cast<uint16_t>(pos - start)};
}

} // namespace

MatchFinder::MatchFinder(std::span<const uint8_t> input)
    : m_in(input)
    , m_size(static_cast<int32_t>(input.size()))
{
    // About one group per block position, so that few entries of other keys
    // share a group; small inputs get small tables.
    m_span = static_cast<size_t>(std::clamp(m_size, 1, kBlock));
    const int bits = std::clamp(static_cast<int>(std::bit_width(m_span)) - 1, 4, 12);
    m_hashShift = static_cast<uint32_t>(64 - bits);
    m_groupCount = size_t{1} << bits;
    m_heads.resize(kIndexCount * 2 * m_groupCount);
    m_nexts.resize(kIndexCount * 2 * m_span);
}

MatchFinder::Words MatchFinder::LoadWords(int32_t pos) const
{
    const uint8_t* p = m_in.data() + pos;
    const int32_t avail = m_size - pos;
    if (avail >= kLZSSMaxMatch)
        return {Load8(p), Load8(p + 8), p[16]};
    return {avail >= 8 ? Load8(p) : LoadPart(p, avail), avail > 8 ? LoadPart(p + 8, std::min(avail - 8, 8)) : 0, 0};
}

template <size_t I> uint32_t MatchFinder::Key(const Words& w) const
{
    constexpr int32_t len = kIndexLens[I];
    uint64_t h;
    if constexpr (len <= 8) {
        h = LowBytes(w.W0, len) * kMul0;
    } else if constexpr (len <= 16) {
        h = (w.W0 * kMul0) ^ (LowBytes(w.W1, len - 8) * kMul1);
    } else {
        h = (w.W0 * kMul0) ^ (w.W1 * kMul1) ^ (w.W2 * kMul2);
    }
    return static_cast<uint32_t>(h >> m_hashShift);
}

void MatchFinder::Enter(int32_t block)
{
    if (block == m_block)
        return;
    if (block != m_block + 1 && block > 0)
        Build(block - 1);
    Build(block);
    m_block = block;
}

void MatchFinder::Build(int32_t block)
{
    const int32_t base = block * kBlock;
    const int32_t count = std::min(kBlock, m_size - base);
    uint16_t* heads[kIndexCount];
    uint16_t* nexts[kIndexCount];
    for (size_t k = 0; k < kIndexCount; ++k) {
        heads[k] = Heads(k, block);
        nexts[k] = Nexts(k, block);
        std::fill_n(heads[k], m_groupCount, kEnd);
    }
    // Backwards, so that every group ends up in increasing order.
    const auto insert = [&]<size_t I>(const Words& w, int32_t t) {
        uint16_t& head = heads[I][Key<I>(w)];
        nexts[I][t] = head;
        head = static_cast<uint16_t>(t);
    };
    // The last few positions of the input lack the bytes for the longer keys
    // and get no entry in those indexes.
    const int32_t whole = std::clamp(m_size - kLZSSMaxMatch + 1 - base, 0, count);
    for (int32_t t = count - 1; t >= whole; --t) {
        const Words w = LoadWords(base + t);
        [&]<size_t... I>(std::index_sequence<I...>)
        {
            ((base + t + kIndexLens[I] <= m_size ? insert.template operator()<I>(w, t) : void()), ...);
        }
        (std::make_index_sequence<kIndexCount>{});
    }
    const uint8_t* in = m_in.data() + base;
    for (int32_t t = whole - 1; t >= 0; --t) {
        const Words w{Load8(in + t), Load8(in + t + 8), in[t + 16]};
        [&]<size_t... I>(std::index_sequence<I...>)
        {
            (insert.template operator()<I>(w, t), ...);
        }
        (std::make_index_sequence<kIndexCount>{});
    }
}

int32_t MatchFinder::CommonLength(int32_t a, int32_t b, int32_t cap) const
{
    // b + cap never passes the end, and a < b.
    const uint8_t* pa = m_in.data() + a;
    const uint8_t* pb = m_in.data() + b;
    if (std::endian::native == std::endian::little && b + kLZSSMaxMatch <= m_size) {
        // Without branches on the bytes: the lengths vary too much to predict.
        const int32_t n0 = std::countr_zero(Load8(pa) ^ Load8(pb)) / 8;
        const int32_t n1 = std::countr_zero(Load8(pa + 8) ^ Load8(pb + 8)) / 8;
        const int32_t n2 = pa[16] == pb[16] ? 1 : 0;
        const int32_t len = n0 < 8 ? n0 : 8 + (n1 < 8 ? n1 : 8 + n2);
        return std::min(len, cap);
    }
    int32_t len = 0;
    while (len < cap && pa[len] == pb[len])
        ++len;
    return len;
}

TMatch MatchFinder::Find(int32_t pos, int32_t minLen)
{
    const int32_t maxLen = std::min(kLZSSMaxMatch, m_size - pos);
    minLen = std::max(minLen, kLZSSMinMatch);
    if (pos < 0 || maxLen < minLen)
        return NoMatch(pos);
    Enter(pos / kBlock);
    const int32_t lo = std::max(0, pos - kLZSSWindow);
    const Words w = LoadWords(pos);
    int32_t cap = maxLen; // longest length still possible
    constexpr int32_t lookLen = kIndexLens[kLookIndex];
    constexpr int32_t endLen = kIndexLens[kEndIndex];

    // By the end, for at least t bytes. The look-ahead after a match of
    // minLen - 1 bytes has its t. So has a run of one byte, or of a 16-bit
    // pixel, that stops short of 17 bytes: every earlier such run matches up
    // to where it stops, only the ones that stop at the same place can go
    // further. A run as long as a match can be has most likely been seen
    // before, and the longest index finds it at once.
    int32_t t = minLen;
    if (t <= endLen) {
        const int32_t run
            = std::max(1 + CommonLength(pos, pos + 1, maxLen - 1), 2 + CommonLength(pos, pos + 2, maxLen - 2));
        if (run == maxLen)
            return SearchFrom<0>(pos, w, lo, cap, minLen);
        if (run >= endLen)
            t = run + 1;
    }
    if (t > endLen) {
        const int32_t shift = t - endLen;
        // Entries past the current block are not indexed yet.
        if ((pos + shift) / kBlock == m_block) {
            const Scan r
                = ScanGroup<kEndIndex, true, true>(pos, shift, LoadWords(pos + shift), lo, cap, t - 1, kEndBudget);
            if (r.Complete) {
                if (r.Best >= t)
                    return Match(pos, r.Best, r.Start);
                if (t == minLen)
                    return NoMatch(pos);
                cap = t - 1;
            }
        }
    }

    // The short look.
    if (minLen <= lookLen && lookLen <= cap) {
        const Scan r = ScanGroup<kLookIndex, false, true>(pos, 0, w, lo, cap, minLen - 1, kLookBudget);
        if (r.Complete) {
            if (r.Best >= lookLen)
                return Match(pos, r.Best, r.Start);
            return SearchFrom<kLookIndex + 1>(pos, w, lo, lookLen - 1, minLen);
        }
        if (r.Best >= lookLen) {
            // Whatever the look did not reach lies nearer: it can only win by
            // being longer.
            const TMatch m = SearchFrom<0>(pos, w, lo, cap, r.Best + 1);
            return m.Len != 0 ? m : Match(pos, r.Best, r.Start);
        }
    }
    return SearchFrom<0>(pos, w, lo, cap, minLen);
}

template <size_t I, bool Shifted, bool Budgeted>
MatchFinder::Scan MatchFinder::ScanGroup(
    int32_t pos, int32_t shift, const Words& w, int32_t lo, int32_t cap, int32_t best, int32_t budget)
{
    const uint32_t key = Key<I>(w);
    const uint8_t* in = m_in.data();
    Scan r{best, 0, true};
    uint8_t next = in[pos + best]; // the byte a longer match needs
    // Tries entry j; true once the scan is over.
    const auto visit = [&](int32_t j) {
        if constexpr (Budgeted) {
            if (--budget < 0) {
                r.Complete = false;
                return true;
            }
        }
        const int32_t i = j - (Shifted ? shift : 0);
        // Only a candidate that also matches the byte after the best length can
        // beat it; most fail on this one compare. Entries found by later bytes
        // are checked at the first one, too.
        if (in[i + r.Best] != next)
            return false;
        if constexpr (Shifted) {
            if (i < lo || in[i] != in[pos])
                return false;
        }
        const int32_t len = CommonLength(i, pos, cap);
        if (len <= r.Best)
            return false;
        r.Best = len;
        r.Start = i;
        if (len == cap)
            return true;
        next = in[pos + len];
        return false;
    };
    // Groups end in kEnd, which lies past any position of both blocks.
    const int32_t end = pos + (Shifted ? shift : 0);
    if (m_block > 0) {
        const int32_t base = (m_block - 1) * kBlock;
        const uint16_t* nexts = Nexts(I, m_block - 1);
        uint16_t& head = Heads(I, m_block - 1)[key];
        uint16_t c = head;
        // Entries behind the window stay behind it for every later search.
        while (base + c < lo)
            c = nexts[c];
        head = c;
        for (; base + c < end; c = nexts[c]) {
            if (visit(base + c))
                return r;
        }
    }
    // The current block starts inside the window.
    const int32_t base = m_block * kBlock;
    const uint16_t* nexts = Nexts(I, m_block);
    for (uint16_t c = Heads(I, m_block)[key]; base + c < end && !visit(base + c); c = nexts[c]) { }
    return r;
}

template <size_t I> TMatch MatchFinder::SearchFrom(int32_t pos, const Words& w, int32_t lo, int32_t cap, int32_t minLen)
{
    if constexpr (I == kIndexCount) {
        return NoMatch(pos);
    } else {
        if (cap < minLen)
            return NoMatch(pos);
        if (kIndexLens[I] <= cap) {
            const Scan r = ScanGroup<I, false, false>(pos, 0, w, lo, cap, minLen - 1, 0);
            if (r.Best >= kIndexLens[I] && r.Best >= minLen)
                return Match(pos, r.Best, r.Start);
            // Nothing matches this many bytes.
            cap = kIndexLens[I] - 1;
        }
        return SearchFrom<I + 1>(pos, w, lo, cap, minLen);
    }
}

} // namespace vu2
