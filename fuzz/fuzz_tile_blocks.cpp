// Block order and row order with any sizes, including ones that are no
// multiple of 32 and data that is too short. Both directions need the same
// number of bytes and give exactly that many; for whole blocks they undo each
// other.

#include "FuzzSupport.h"

#include "base/Errors.h"
#include "images/TIMVTWork.h"

using vu2::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vu2::fuzz::Input in(data, size);
    const uint16_t width = in.U16();
    const uint16_t height = in.U16();
    const std::span<const uint8_t> pixels = in.Rest();
    const size_t needed = vu2::BlockOrderBytes(width, height);

    vu2::Bytes rows, blocks;
    try {
        rows = vu2::UntileBlocks(pixels, width, height);
    } catch (const vu2::Error&) {
        Check(pixels.size() < needed, "untiling refuses only short data");
    }
    try {
        blocks = vu2::TileBlocks(pixels, width, height);
    } catch (const vu2::Error&) {
        Check(pixels.size() < needed, "tiling refuses only short data");
        return 0;
    }
    Check(rows.size() == needed && blocks.size() == needed, "both give the bytes the sizes need");
    // The order is a permutation of the first `needed` bytes, whatever the sizes.
    Check(vu2::UntileBlocks(blocks, width, height)
            == vu2::Bytes(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(needed)),
        "untiling undoes tiling");
    Check(vu2::TileBlocks(rows, width, height)
            == vu2::Bytes(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(needed)),
        "tiling undoes untiling");
    return 0;
}
