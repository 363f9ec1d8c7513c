#pragma once
// Writers for the game's container layouts, as far as the sample files need
// them: archives with their table of 32-byte records, sound-effect banks, and
// the tableless texture banks.
#include "base/Stream.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace samples {

using vu2::Bytes;

// Type codes of the archive table, PC release.
namespace pc {
constexpr uint32_t Data = 0, TimImage = 1, Palette = 2, SoundEffects = 3, BGMusic = 4, CompressData = 5,
                   CompressTimImage = 6, CompressData2 = 7;
constexpr uint32_t Spe = 0x46464952; // the ASCII bytes "RIFF"
// Content codes of a "Compress Data" entry (parameter word 2).
constexpr uint16_t RoomData = 0x005E, RawImage = 0x0060, SelfContainedImage = 0x006C;
} // namespace pc

// Type codes of the archive table, PlayStation release.
namespace ps1 {
constexpr uint32_t Data = 0, TimImage = 1, Palette = 2, VagHeader = 3, VagBody = 4, VagConfig = 5, Unk = 6,
                   CompressData = 7, CompressTimImage = 8;
constexpr uint16_t RoomData = 0x800E, RawImage = 0x8010, SelfContainedImage = 0x801C;
} // namespace ps1

struct ArchiveEntry {
    uint32_t Type = 0;
    Bytes Data;
    uint16_t P1 = 0, P2 = 0, P3 = 0, P4 = 0;
    // Goes into the record's last 16 bytes, which readers skip and rewrites keep:
    // a visible way to check that a rewrite left them alone.
    std::string Tag;
};

// The table (one record per entry and the "dumm" terminator) in the first 2048
// bytes, then each entry's data from 2048 on, padded with zeros to the next
// multiple of 2048.
Bytes Archive(const std::vector<ArchiveEntry>& entries);

// A sound-effect bank: 264 bytes of header, the table of (offset, length) pairs
// ended by a pair of length 0, then the effects. With `tableAt264` the table
// starts at 264 (whose value, the first offset, is then not 0); otherwise 264
// holds 0 and the table starts at 272.
Bytes EffectBank(const std::vector<Bytes>& effects, bool tableAt264);

// Records of `recordSize` bytes: tiled pixel data, a 512-byte palette, zeros.
Bytes TextureBank(const std::vector<std::pair<Bytes, Bytes>>& records, size_t recordSize);

void PutU16(Bytes& out, uint16_t v);
void PutU32(Bytes& out, uint32_t v);
void SetU32(Bytes& out, size_t at, uint32_t v);

} // namespace samples
