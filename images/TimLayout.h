#pragma once
// A TIM file as it lies on disk: an 8-byte header (ID 0x10, flags), then
// blocks that each start with a 12-byte header (the block's length including
// these 12 bytes, its place and size in video memory), all little-endian.
#include "base/ByteOrder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vu2 {

struct TimHeaderLayout {
    uint8_t Id[4];
    uint8_t Flags[4];
};
static_assert(sizeof(TimHeaderLayout) == 8, "a TIM header is 8 bytes");

struct TimBlockHeaderLayout {
    uint8_t Length[4];
    uint8_t X[2];
    uint8_t Y[2];
    uint8_t W[2];
    uint8_t H[2];
};
static_assert(sizeof(TimBlockHeaderLayout) == 12, "a TIM block header is 12 bytes");

inline constexpr size_t kTimHeaderSize = sizeof(TimHeaderLayout);
inline constexpr size_t kTimBlockHeaderSize = sizeof(TimBlockHeaderLayout);
inline constexpr uint32_t kTimId = 0x10;

struct TimBlockFields {
    uint32_t Length = 0;
    uint16_t X = 0, Y = 0, W = 0, H = 0;
};

// Reads the kTimBlockHeaderSize bytes at `header`.
inline TimBlockFields LoadTimBlockHeader(const uint8_t* header)
{
    return {LoadLE32(header + offsetof(TimBlockHeaderLayout, Length)),
        LoadLE16(header + offsetof(TimBlockHeaderLayout, X)), LoadLE16(header + offsetof(TimBlockHeaderLayout, Y)),
        LoadLE16(header + offsetof(TimBlockHeaderLayout, W)), LoadLE16(header + offsetof(TimBlockHeaderLayout, H))};
}

// Appends the block header for `fields`.
inline void AppendTimBlockHeader(std::vector<uint8_t>& out, const TimBlockFields& fields)
{
    uint8_t h[kTimBlockHeaderSize];
    StoreLE32(h + offsetof(TimBlockHeaderLayout, Length), fields.Length);
    StoreLE16(h + offsetof(TimBlockHeaderLayout, X), fields.X);
    StoreLE16(h + offsetof(TimBlockHeaderLayout, Y), fields.Y);
    StoreLE16(h + offsetof(TimBlockHeaderLayout, W), fields.W);
    StoreLE16(h + offsetof(TimBlockHeaderLayout, H), fields.H);
    out.insert(out.end(), h, h + sizeof h);
}

} // namespace vu2
