#pragma once
// One numbering for every kind of handle the library gives out, so a handle
// of one kind is never mistaken for another.
#include "audio/AudioLibrary.h"

#include <atomic>

namespace vu2::audio::detail {

inline Handle NewHandle()
{
    static std::atomic<Handle> next{1};
    Handle h;
    do
        h = next.fetch_add(1, std::memory_order_relaxed);
    while (h == 0);
    return h;
}

} // namespace vu2::audio::detail
