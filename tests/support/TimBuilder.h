#pragma once
// TIM files built in memory for the image tests: the ID, the flags, an
// optional CLUT block and an image block, each block's length field filled in
// (and free to be broken afterwards).
#include "base/ByteOrder.h"
#include "base/Stream.h"
#include "images/TimLayout.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace vu2::test {

struct TimBlock {
    uint16_t X = 0, Y = 0, W = 0, H = 0;
    Bytes Data;
};

inline void AppendTimBlock(Bytes& out, const TimBlock& block)
{
    AppendTimBlockHeader(
        out, {static_cast<uint32_t>(block.Data.size() + kTimBlockHeaderSize), block.X, block.Y, block.W, block.H});
    out.insert(out.end(), block.Data.begin(), block.Data.end());
}

inline Bytes BuildTim(uint32_t flags, const std::optional<TimBlock>& clut, const TimBlock& image)
{
    Bytes out;
    AppendLE32(out, kTimId);
    AppendLE32(out, flags);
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
        AppendLE16(out, w);
    return out;
}

inline Bytes Words(std::initializer_list<uint16_t> words)
{
    return Words(std::vector<uint16_t>(words));
}

} // namespace vu2::test
