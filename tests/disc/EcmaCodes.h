#pragma once
// The error codes of a CD-ROM sector checked from their published
// definitions, written apart from the production code: the EDC as a bitwise
// division by the product of its two generator polynomials, the P and Q
// parity as the syndromes of their Reed-Solomon vectors, which are zero for
// a correct sector.
#include <cstddef>
#include <cstdint>

namespace vu2::test {

// Multiplication in GF(2^8) with the field polynomial x^8 + x^4 + x^3 + x^2 + 1.
inline uint8_t GfMul(uint8_t a, uint8_t b)
{
    uint8_t p = 0;
    while (b != 0) {
        if (b & 1)
            p ^= a;
        a = static_cast<uint8_t>((a << 1) ^ (a & 0x80 ? 0x1D : 0));
        b >>= 1;
    }
    return p;
}

inline uint8_t AlphaPower(int n)
{
    uint8_t r = 1;
    for (int i = 0; i < n; ++i)
        r = GfMul(r, 2);
    return r;
}

// (x^16 + x^15 + x^2 + 1)(x^16 + x^2 + x + 1), bits in the order the bytes
// are fed: least significant first.
inline uint32_t EdcDivisorReflected()
{
    const uint64_t a = (1ull << 16) | (1ull << 15) | (1ull << 2) | 1ull;
    const uint64_t b = (1ull << 16) | (1ull << 2) | (1ull << 1) | 1ull;
    uint64_t product = 0;
    for (int i = 0; i < 17; ++i)
        if (b >> i & 1)
            product ^= a << i;
    uint32_t reflected = 0;
    for (int i = 0; i < 32; ++i) // x^32 is implied
        if (product >> i & 1)
            reflected |= 1u << (31 - i);
    return reflected;
}

inline uint32_t EdcOf(const uint8_t* bytes, size_t count)
{
    const uint32_t divisor = EdcDivisorReflected();
    uint32_t reg = 0;
    for (size_t i = 0; i < count; ++i) {
        reg ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg >> 1) ^ ((reg & 1) ? divisor : 0);
    }
    return reg;
}

// The 2340 bytes from the header on as 1170 words; byte `plane` (0 or 1) of word n.
inline uint8_t WordByte(const uint8_t* sector, size_t n, int plane)
{
    return sector[12 + 2 * n + static_cast<size_t>(plane)];
}

// P: 43 vectors of 26 bytes per plane, V(Np)[Mp] = S(43 Mp + Np).
// Q: 26 vectors of 45 bytes, S((44 Mq + 43 Nq) mod 1118) for Mq < 43,
// then S(1118 + Nq) and S(1144 + Nq). Each satisfies sum v = 0 and
// sum alpha^(len-1-i) v_i = 0. `sector` holds the header as the parity
// was computed over it (zeros for Mode 2).
inline bool ParityHolds(const uint8_t* sector)
{
    for (int plane = 0; plane < 2; ++plane) {
        for (size_t np = 0; np < 43; ++np) {
            uint8_t s0 = 0, s1 = 0;
            for (size_t mp = 0; mp < 26; ++mp) {
                const uint8_t v = WordByte(sector, 43 * mp + np, plane);
                s0 ^= v;
                s1 ^= GfMul(AlphaPower(static_cast<int>(25 - mp)), v);
            }
            if (s0 != 0 || s1 != 0)
                return false;
        }
        for (size_t nq = 0; nq < 26; ++nq) {
            uint8_t s0 = 0, s1 = 0;
            for (size_t mq = 0; mq < 45; ++mq) {
                const size_t n = mq < 43 ? (44 * mq + 43 * nq) % 1118 : (mq == 43 ? 1118 + nq : 1144 + nq);
                const uint8_t v = WordByte(sector, n, plane);
                s0 ^= v;
                s1 ^= GfMul(AlphaPower(static_cast<int>(44 - mq)), v);
            }
            if (s0 != 0 || s1 != 0)
                return false;
        }
    }
    return true;
}

} // namespace vu2::test
