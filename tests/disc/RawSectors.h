#pragma once
// Raw 2352-byte forms of a 2048-byte image, and the check of every sector a
// write changed against the published sector layout (EcmaCodes.h).
#include "EcmaCodes.h"

#include "base/ByteOrder.h"
#include "base/Stream.h"
#include "disc/SectorCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace vu2::test {

constexpr size_t kRaw = 2352;

// `iso` in raw sectors of `mode` (1, or 2 with Form 1 data subheaders).
inline Bytes RawImage(const Bytes& iso, int mode)
{
    Bytes raw(iso.size() / 2048 * kRaw);
    for (size_t s = 0; s < iso.size() / 2048; ++s) {
        uint8_t* sector = raw.data() + s * kRaw;
        WriteSectorHeader(sector, static_cast<uint32_t>(s + 150), static_cast<uint8_t>(mode));
        if (mode == 1) {
            std::memcpy(sector + 16, iso.data() + s * 2048, 2048);
            SealMode1Sector(sector);
        } else {
            const uint8_t subheader[4] = {0, 0, 0x08, 0};
            std::memcpy(sector + 16, subheader, 4);
            std::memcpy(sector + 20, subheader, 4);
            std::memcpy(sector + 24, iso.data() + s * 2048, 2048);
            SealForm1Sector(sector);
        }
    }
    return raw;
}

// The 2048 user bytes of each raw sector, as a 2048-byte image.
inline Bytes CookedImage(const Bytes& raw, int mode)
{
    Bytes iso(raw.size() / kRaw * 2048);
    for (size_t s = 0; s < raw.size() / kRaw; ++s)
        std::memcpy(iso.data() + s * 2048, raw.data() + s * kRaw + (mode == 1 ? 16 : 24), 2048);
    return iso;
}

// What every sector of `bin` that differs from `before` must be: a sector of
// `mode` at its own address with correct codes; in Mode 2, Form 1 with its
// subheader twice. Returns how many there are.
inline int CheckRewrittenSectors(const Bytes& before, const Bytes& bin, int mode = 2)
{
    int rewritten = 0;
    for (size_t s = 0; s < bin.size() / kRaw; ++s) {
        const uint8_t* now = bin.data() + s * kRaw;
        if ((s + 1) * kRaw <= before.size() && std::memcmp(now, before.data() + s * kRaw, kRaw) == 0)
            continue;
        ++rewritten;
        SCOPED_TRACE("sector " + std::to_string(s));
        const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
        EXPECT_EQ(std::memcmp(now, sync, 12), 0);
        const size_t address = s + 150;
        auto bcd = [](size_t v) { return static_cast<uint8_t>((v / 10) << 4 | v % 10); };
        EXPECT_EQ(now[12], bcd(address / 4500));
        EXPECT_EQ(now[13], bcd(address / 75 % 60));
        EXPECT_EQ(now[14], bcd(address % 75));
        EXPECT_EQ(now[15], mode);
        if (mode == 1) {
            EXPECT_EQ(EdcOf(now, 2064), LoadLE32(now + 2064));
            EXPECT_TRUE(std::all_of(now + 2068, now + 2076, [](uint8_t b) { return b == 0; }));
            EXPECT_TRUE(ParityHolds(now));
            continue;
        }
        EXPECT_EQ(std::memcmp(now + 16, now + 20, 4), 0);
        EXPECT_EQ(now[18] & 0x20, 0) << "Form 1";
        EXPECT_EQ(EdcOf(now + 16, 2056), LoadLE32(now + 2072));
        Bytes zeroed(now, now + kRaw);
        std::memset(zeroed.data() + 12, 0, 4);
        EXPECT_TRUE(ParityHolds(zeroed.data()));
    }
    return rewritten;
}

} // namespace vu2::test
