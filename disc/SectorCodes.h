#pragma once
// The error detection and correction bytes of a CD-ROM sector, and its sync
// and header. A sector rewritten without them reads back as damaged on a
// drive or an emulator that checks them, so every sector we write carries
// codes computed afresh.
#include <cstddef>
#include <cstdint>
#include <span>

namespace vu2 {

constexpr size_t kRawSectorBytes = 2352;
constexpr size_t kUserSectorBytes = 2048;
// Addresses in sector headers count from the start of the disc's lead-in
// gap: the first sector of the program area is 00:02:00.
constexpr uint32_t kHeaderAddressOffset = 150;

// Whether `bytes` begin with the 12 sync bytes every raw data sector starts
// with: how a raw image is told from a plain one, and a data sector from audio.
bool StartsWithSectorSync(std::span<const uint8_t> bytes);

// 32-bit EDC over `bytes`.
uint32_t SectorEdc(std::span<const uint8_t> bytes);

// Sync pattern and the BCD minute:second:frame header for absolute address
// `address` (lead-in offset included), with `mode` (1 or 2).
void WriteSectorHeader(uint8_t* sector, uint32_t address, uint8_t mode);
// The address a sector header names, or -1 when its digits are no BCD.
int64_t HeaderAddress(const uint8_t* sector);

// Fills EDC, the zero gap and the P and Q parity of a 2352-byte Mode 1 sector
// whose sync, header and 2048 data bytes are in place.
void SealMode1Sector(uint8_t* sector);
// Fills EDC and the P and Q parity of a 2352-byte Mode 2 Form 1 sector whose
// sync, header, subheader and 2048 data bytes are in place.
void SealForm1Sector(uint8_t* sector);

} // namespace vu2
