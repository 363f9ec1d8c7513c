#include "disc/SectorCodes.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vu2 {

namespace {

// CRC with the polynomial (x^16 + x^15 + x^2 + 1)(x^16 + x^2 + x + 1), taken
// least significant bit first.
constexpr std::array<uint32_t, 256> MakeEdcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t edc = i;
        for (int bit = 0; bit < 8; ++bit)
            edc = (edc >> 1) ^ (edc & 1 ? 0xD8018001u : 0u);
        table[i] = edc;
    }
    return table;
}
constexpr auto kEdcTable = MakeEdcTable();

// Multiplication by the field's generator, and the inverse of x -> x ^ 2x,
// in GF(2^8) with the polynomial x^8 + x^4 + x^3 + x^2 + 1.
struct GaloisTables {
    std::array<uint8_t, 256> Forward{};
    std::array<uint8_t, 256> Backward{};
};
constexpr GaloisTables MakeGaloisTables()
{
    GaloisTables t;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t j = (i << 1) ^ (i & 0x80 ? 0x11D : 0);
        t.Forward[i] = static_cast<uint8_t>(j);
        t.Backward[i ^ j] = static_cast<uint8_t>(i);
    }
    return t;
}
constexpr GaloisTables kGf = MakeGaloisTables();

// One family of Reed-Solomon product code vectors over the 2340 bytes from
// the header on, each byte plane (even and odd bytes) on its own.
void ComputeParity(
    const uint8_t* src, size_t majorCount, size_t minorCount, size_t majorMult, size_t minorInc, uint8_t* dest)
{
    const size_t size = majorCount * minorCount;
    for (size_t major = 0; major < majorCount; ++major) {
        size_t index = (major >> 1) * majorMult + (major & 1);
        uint8_t a = 0;
        uint8_t b = 0;
        for (size_t minor = 0; minor < minorCount; ++minor) {
            const uint8_t value = src[index];
            index += minorInc;
            if (index >= size)
                index -= size;
            a ^= value;
            b ^= value;
            a = kGf.Forward[a];
        }
        a = kGf.Backward[kGf.Forward[a] ^ b];
        dest[major] = a;
        dest[major + majorCount] = static_cast<uint8_t>(a ^ b);
    }
}

void ComputeEcc(uint8_t* sector)
{
    ComputeParity(sector + 12, 86, 24, 2, 86, sector + 2076);
    ComputeParity(sector + 12, 52, 43, 86, 88, sector + 2248);
}

uint8_t ToBcd(uint32_t v)
{
    return static_cast<uint8_t>((v / 10) << 4 | (v % 10));
}

int FromBcd(uint8_t b)
{
    if ((b >> 4) > 9 || (b & 15) > 9)
        return -1;
    return (b >> 4) * 10 + (b & 15);
}

constexpr std::array<uint8_t, 12> kSectorSync = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};

} // namespace

bool StartsWithSectorSync(std::span<const uint8_t> bytes)
{
    return bytes.size() >= kSectorSync.size() && std::equal(kSectorSync.begin(), kSectorSync.end(), bytes.begin());
}

uint32_t SectorEdc(std::span<const uint8_t> bytes)
{
    uint32_t edc = 0;
    for (const uint8_t b : bytes)
        edc = (edc >> 8) ^ kEdcTable[(edc ^ b) & 0xFF];
    return edc;
}

void WriteSectorHeader(uint8_t* sector, uint32_t address, uint8_t mode)
{
    std::copy(kSectorSync.begin(), kSectorSync.end(), sector);
    sector[12] = ToBcd(address / (75 * 60));
    sector[13] = ToBcd(address / 75 % 60);
    sector[14] = ToBcd(address % 75);
    sector[15] = mode;
}

int64_t HeaderAddress(const uint8_t* sector)
{
    const int m = FromBcd(sector[12]);
    const int s = FromBcd(sector[13]);
    const int f = FromBcd(sector[14]);
    if (m < 0 || s < 0 || f < 0 || s >= 60 || f >= 75)
        return -1;
    return (int64_t{m} * 60 + s) * 75 + f;
}

namespace {
void StoreEdc(uint8_t* at, uint32_t edc)
{
    for (int b = 0; b < 4; ++b)
        at[b] = static_cast<uint8_t>(edc >> (8 * b));
}
} // namespace

void SealMode1Sector(uint8_t* sector)
{
    StoreEdc(sector + 2064, SectorEdc({sector, 2064}));
    std::memset(sector + 2068, 0, 8);
    ComputeEcc(sector);
}

void SealForm1Sector(uint8_t* sector)
{
    StoreEdc(sector + 2072, SectorEdc({sector + 16, 2056}));
    // The parity of a Mode 2 sector is computed as if its header were zero, so
    // a copy of the sector at another address keeps valid parity.
    uint8_t header[4];
    std::memcpy(header, sector + 12, 4);
    std::memset(sector + 12, 0, 4);
    ComputeEcc(sector);
    std::memcpy(sector + 12, header, 4);
}

} // namespace vu2
