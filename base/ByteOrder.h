#pragma once
// The game's files and the formats around them (TIM, BMP, WAV) store numbers
// little-endian whatever machine reads them; ISO 9660 stores many numbers in
// both orders, and a few formats big-endian. Every load and store of such a
// number goes through these, so no reader spells out the shifts again.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vu2 {

constexpr uint16_t LoadLE16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

constexpr uint32_t LoadLE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16
        | static_cast<uint32_t>(p[3]) << 24;
}

// The first `count` bytes (at most 8) at `p` as a little-endian number: a
// field cut short by the end of its data counts with the bytes it has.
constexpr uint64_t LoadLEBytes(const uint8_t* p, size_t count)
{
    uint64_t v = 0;
    for (size_t b = 0; b < count && b < 8; ++b)
        v |= static_cast<uint64_t>(p[b]) << (8 * b);
    return v;
}

constexpr void StoreLE16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The low three bytes of `v`: a 24-bit BMP pixel is 0xRRGGBB stored this way.
constexpr void StoreLE24(uint8_t* p, uint32_t v)
{
    for (int b = 0; b < 3; ++b)
        p[b] = static_cast<uint8_t>(v >> (8 * b));
}

constexpr void StoreLE32(uint8_t* p, uint32_t v)
{
    for (int b = 0; b < 4; ++b)
        p[b] = static_cast<uint8_t>(v >> (8 * b));
}

constexpr uint16_t LoadBE16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

constexpr uint32_t LoadBE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8
        | static_cast<uint32_t>(p[3]);
}

constexpr void StoreBE16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

constexpr void StoreBE32(uint8_t* p, uint32_t v)
{
    for (int b = 0; b < 4; ++b)
        p[b] = static_cast<uint8_t>(v >> (24 - 8 * b));
}

// ISO 9660's "both-byte orders" fields: the little-endian half, then the big-endian one.
constexpr void StoreBoth16(uint8_t* p, uint16_t v)
{
    StoreLE16(p, v);
    StoreBE16(p + 2, v);
}

constexpr void StoreBoth32(uint8_t* p, uint32_t v)
{
    StoreLE32(p, v);
    StoreBE32(p + 4, v);
}

// Byte by byte: GCC 12 at -O3 takes a range insert into an empty vector for
// an overflow and would stop a release build.
inline void AppendLE16(std::vector<uint8_t>& out, uint16_t v)
{
    for (int b = 0; b < 2; ++b)
        out.push_back(static_cast<uint8_t>(v >> (8 * b)));
}

inline void AppendLE32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int b = 0; b < 4; ++b)
        out.push_back(static_cast<uint8_t>(v >> (8 * b)));
}

} // namespace vu2
