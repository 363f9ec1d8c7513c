#pragma once
// A new image is read back by a second, independent ISO 9660 reader
// (libiso9660) before it takes the old one's place: the file must be found
// where we put it, with its size and its bytes, or the old image stays.
#include <cstdint>
#include <span>
#include <string>

namespace vu2 {

// Checks that `imageFile` (raw 2352-byte or 2048-byte sectors, data track at
// its start) holds `path` at `sector` with exactly `data`; an Error saying
// what the second reader finds otherwise.
void CheckReadBack(
    const std::string& imageFile, const std::string& path, uint32_t sector, std::span<const uint8_t> data);

} // namespace vu2
