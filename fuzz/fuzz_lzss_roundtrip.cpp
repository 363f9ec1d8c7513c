// The fast encoder must give the exhaustive encoder's bytes, and decoding
// must give the input back. Inputs stay small because the exhaustive encoder
// looks at the whole window for every position.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "compression/LZSSFlag.h"

namespace {

constexpr size_t kMaxInput = 4096;

void Check(std::span<const uint8_t> input)
{
    const std::vector<uint8_t> packed = vu2::LZSSEncodeReference(input);
    if (vu2::LZSSEncodeIndexed(input) != packed)
        std::abort();
    if (vu2::LZSSEncode(input) != packed)
        std::abort();
    const size_t n = input.size();
    if (packed.size() > (n == 0 ? 0 : n + 1 + n / 8))
        std::abort();
    const std::vector<uint8_t> plain = vu2::LZSSDecode(packed);
    if (plain.size() != n || !std::equal(plain.begin(), plain.end(), input.begin()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput)
        return -1; // not added to the corpus
    const std::span<const uint8_t> input(data, size);
    Check(input);
    // The same bytes read as compressed data give inputs with long repeats
    // and runs, which random bytes rarely have.
    std::vector<uint8_t> expanded = vu2::LZSSDecode(input);
    if (expanded.size() > kMaxInput)
        expanded.resize(kMaxInput);
    Check(expanded);
    return 0;
}
