#pragma once
// A standalone .VAG file: a 48-byte big-endian header ("VAGp", version,
// 4 reserved bytes, data size, sample rate, 12 reserved bytes, a 16-byte
// name), then the ADPCM blocks.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vu2 {

inline constexpr size_t kVagHeaderBytes = 48;

struct VagFile {
    uint32_t Version = 0x20;
    uint32_t SampleRate = 22050;
    std::string Name; // at most 16 bytes are kept
    std::vector<uint8_t> Blocks;
};

// An Error saying what does not hold: no "VAGp", a header cut short, a data
// size past the file's end, a rate of 0. Blocks past the stated size are
// not the sample's; a size that is no whole number of blocks keeps its
// whole blocks.
VagFile ReadVagFile(std::span<const uint8_t> bytes);
std::vector<uint8_t> WriteVagFile(const VagFile& vag);

} // namespace vu2
