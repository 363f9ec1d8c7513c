#pragma once
// New content for one entry of the loaded file, as the commands that write
// entries hand it on: below archive/ so that the image code can prepare it
// without reaching sideways into the rewrite itself.
#include "base/Stream.h"

#include <array>
#include <cstdint>

namespace vu2 {

// One entry's new stored bytes and table words.
struct EntryUpdate {
    int Entry = 0;
    Bytes Data;
    std::array<uint16_t, 4> P{};
};

} // namespace vu2
