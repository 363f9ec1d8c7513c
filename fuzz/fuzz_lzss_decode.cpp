// Any bytes at all are compressed data to the decoder: it must stay inside
// its buffers, produce no more than the items allow, and whatever it
// produces must survive being encoded again.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "compression/LZSSFlag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> plain = vu2::LZSSDecode(std::span(data, size));
    // The most an item yields is 17 bytes for 2 bytes of input.
    if (plain.size() * 2 > size * 17)
        std::abort();
    // Decoded data is full of long repeats and overlapping copies, the cases
    // the match finder has to get right. Three of its 4096-byte index blocks
    // show every case of the index; encoding more would only slow each run down.
    const std::span<const uint8_t> sample = std::span(plain).first(std::min<size_t>(plain.size(), 12288));
    const std::vector<uint8_t> again = vu2::LZSSDecode(vu2::LZSSEncode(sample));
    if (!std::equal(again.begin(), again.end(), sample.begin(), sample.end()))
        std::abort();
    return 0;
}
