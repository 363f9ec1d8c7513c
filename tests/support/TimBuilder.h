#pragma once
// TIM files built in memory for the image tests: the ID, the flags, an
// optional CLUT block and an image block, each block's length field filled in
// (and free to be broken afterwards).
#include "base/Stream.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace vu2::test {

struct TimBlock {
    uint16_t X = 0, Y = 0, W = 0, H = 0;
    Bytes Data;
};

inline void AppendLE(Bytes& out, uint64_t v, int bytes)
{
    for (int b = 0; b < bytes; ++b)
        out.push_back(static_cast<uint8_t>(v >> (8 * b)));
}

inline void AppendTimBlock(Bytes& out, const TimBlock& block)
{
    AppendLE(out, block.Data.size() + 12, 4);
    AppendLE(out, block.X, 2);
    AppendLE(out, block.Y, 2);
    AppendLE(out, block.W, 2);
    AppendLE(out, block.H, 2);
    out.insert(out.end(), block.Data.begin(), block.Data.end());
}

inline Bytes BuildTim(uint32_t flags, const std::optional<TimBlock>& clut, const TimBlock& image)
{
    Bytes out;
    AppendLE(out, 0x10, 4);
    AppendLE(out, flags, 4);
    if (clut)
        AppendTimBlock(out, *clut);
    AppendTimBlock(out, image);
    return out;
}

// Little-endian 16-bit words, as colour tables and 16-bit pixels are stored.
inline Bytes Words(const std::vector<uint16_t>& words)
{
    Bytes out;
    for (uint16_t w : words)
        AppendLE(out, w, 2);
    return out;
}

inline Bytes Words(std::initializer_list<uint16_t> words) { return Words(std::vector<uint16_t>(words)); }

} // namespace vu2::test
