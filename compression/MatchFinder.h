#pragma once
// Index-based replacement for the exhaustive FindMatch: the same matches, but
// only candidates that can still win are looked at.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "compression/LZSSFlag.h"

namespace vu2 {

// A few indexes group the input positions by a hash of their next k bytes,
// one index per k, each group in increasing position order. A candidate that
// matches at least k bytes sits in the searched position's group, and every
// scan goes through a group farthest entry first, keeping a candidate only
// when it is strictly longer: that is the exhaustive search's tie rule, and a
// scan can stop once it reaches the longest length still possible.
//
// A search combines three ways into the groups:
// - Top down: the longest k first; once an index comes up empty, nothing
//   matches k bytes, which bounds what the shorter ones can find. In a run of
//   equal bytes the farthest candidate matches 17 bytes, so runs cost one
//   compare.
// - A look at the first few candidates sharing a short prefix, which settles
//   most searches in data without long repeats.
// - By the end: a match of at least t bytes contains the k bytes at offset
//   t - k, so it sits in the group of those bytes. When t is known to reach
//   past the place where most candidates stop matching (the look-ahead after
//   a match of t - 1 bytes, or the end of a run), that group is small.
//
// The input is indexed in blocks of 4096 positions, one more than the window,
// so a search only ever looks into its own block and the one before.
//
// Matches shorter than 2 are reported as Len 0 (Pos 0, Dist = pos): the
// encoder treats 0 and 1 alike, and finding 1-byte matches would cost an index
// of its own. Longer matches equal FindMatch's in every field.
//
// Positions passed to Find must never decrease from one call to the next (the
// encoder's order): a block's index is dropped once the search has moved two
// blocks on. Memory stays fixed whatever the input size.
class MatchFinder {
public:
    explicit MatchFinder(std::span<const uint8_t> input);

    // The longest match for `pos` if it is at least `minLen` long, else Len 0.
    TMatch Find(int32_t pos, int32_t minLen = kLZSSMinMatch);

private:
    // Bytes per key of each index, longest first; the last is the shortest
    // match the encoder uses.
    static constexpr int32_t kIndexLens[] = {16, 8, 4, 2};
    static constexpr size_t kIndexCount = std::size(kIndexLens);
    // The indexes of the short look and of the search by the end, and how
    // many candidates they look at before the other ways are tried.
    static constexpr size_t kLookIndex = 2;
    static constexpr size_t kEndIndex = 2;
    static constexpr int32_t kLookBudget = 8;
    static constexpr int32_t kEndBudget = 16;

    static constexpr int32_t kBlock = 4096;
    static constexpr uint16_t kEnd = 0xFFFF; // no further entry in the group

    // The input's next 17 bytes, as far as there are any.
    struct Words {
        uint64_t W0, W1, W2;
    };

    struct Scan {
        int32_t Best; // longest length seen, or the starting value
        int32_t Start; // its farthest candidate
        bool Complete; // false if the budget ran out first
    };

    // Every index keeps a table per block; blocks alternate between two slots.
    // Entries are positions minus the block's first.
    uint16_t* Heads(size_t index, int32_t block)
    {
        return m_heads.data() + (index * 2 + static_cast<size_t>(block & 1)) * m_groupCount;
    }
    uint16_t* Nexts(size_t index, int32_t block)
    {
        return m_nexts.data() + (index * 2 + static_cast<size_t>(block & 1)) * m_span;
    }

    // Makes `block` the current block, with the one before it indexed too.
    void Enter(int32_t block);
    void Build(int32_t block);
    Words LoadWords(int32_t pos) const;
    template <size_t I> uint32_t Key(const Words& w) const;
    // Looks through index I's group of `w` (the bytes at pos + shift) for a
    // candidate longer than `best`, at most `budget` entries if Budgeted. `cap`
    // is the longest length possible.
    template <size_t I, bool Shifted, bool Budgeted>
    Scan ScanGroup(int32_t pos, int32_t shift, const Words& w, int32_t lo, int32_t cap, int32_t best, int32_t budget);
    // Tries the indexes from I on, longest first.
    template <size_t I> TMatch SearchFrom(int32_t pos, const Words& w, int32_t lo, int32_t cap, int32_t minLen);
    int32_t CommonLength(int32_t a, int32_t b, int32_t cap) const;

    std::span<const uint8_t> m_in;
    int32_t m_size = 0;
    uint32_t m_hashShift = 0;
    size_t m_groupCount = 0;
    size_t m_span = 0; // positions per block table
    int32_t m_block = -1; // the current block
    // Per group, the first entry; in the previous block, the first entry a
    // search can still reach, moved up as the window passes.
    std::vector<uint16_t> m_heads;
    std::vector<uint16_t> m_nexts; // per entry, the group's next one
};

} // namespace vu2
