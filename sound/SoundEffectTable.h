#pragma once
// The sound-effect bank's table of offset and length pairs.
#include "base/Stream.h"

#include <cstdint>
#include <vector>

namespace vu2 {

// A table holds at most 255 pairs, one of them the terminating pair.
inline constexpr int kMaxEffectsListed = 254;

// Where one effect lies, counted from the start of its bank.
struct EffectSpan {
    uint32_t Offset = 0;
    uint32_t Size = 0;
};

// The table of the bank of `size` bytes at `pointer` in `file`: the pairs up
// to the first of length 0, at most 254. "Stream read error" when the bank
// reaches past the end of the file.
std::vector<EffectSpan> ReadEffectTable(Stream& file, int64_t pointer, int64_t size);

} // namespace vu2
