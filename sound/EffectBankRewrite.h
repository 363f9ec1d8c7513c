#pragma once
// Putting new bytes in one effect's place in a sound-effect bank: the table
// and the effects after it move with the new length.
#include "base/Stream.h"

#include <span>

namespace vu2 {

// The bank `bank` with effect `k` (1-based, as the table lists it) holding
// `data`: the effect's length in the table becomes the new one, and every
// effect that starts after the old effect's end moves by the difference, its
// bytes unchanged. The table stays where it is, so this is refused, with the
// two effects named, when effect k lies before or on the table, or when
// another effect lies on a place of the table that the new numbers change.
// Also refused with a clear error when the table does not list effect k,
// `data` is empty (a length of 0 ends the table), an effect overlaps it, or
// an offset would pass 4 GiB.
Bytes ReplaceEffect(std::span<const uint8_t> bank, int k, std::span<const uint8_t> data);

} // namespace vu2
