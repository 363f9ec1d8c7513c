#pragma once
// Deterministic stand-ins for the data the game keeps compressed: 16-bit
// pictures, 8-bit paletted textures and text, plus the extremes (noise, runs).
// Shared by the tests and the benchmarks; the same seed gives the same bytes on
// every platform.

#include "base/ByteOrder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vu2::test {

// splitmix64: the standard distributions differ between library vendors.
class SampleRng {
public:
    explicit SampleRng(uint64_t seed)
        : m_state(seed)
    {
    }
    uint64_t Next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
    int Between(int lo, int hi) { return lo + static_cast<int>(Below(static_cast<uint32_t>(hi - lo + 1))); }

private:
    uint64_t m_state;
};

inline std::vector<uint8_t> RandomBytes(size_t n, uint64_t seed)
{
    SampleRng rng(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out)
        b = static_cast<uint8_t>(rng.Next());
    return out;
}

inline std::vector<uint8_t> RandomBytesFrom(size_t n, uint32_t alphabet, uint64_t seed)
{
    SampleRng rng(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out)
        b = static_cast<uint8_t>(rng.Below(alphabet));
    return out;
}

// Runs of random length and value, as in masks and padded blocks.
inline std::vector<uint8_t> RunsOfBytes(size_t n, int maxRun, uint64_t seed)
{
    SampleRng rng(seed);
    std::vector<uint8_t> out;
    out.reserve(n);
    while (out.size() < n) {
        const uint8_t value = rng.Below(3) == 0 ? 0 : static_cast<uint8_t>(rng.Next());
        const size_t run = std::min<size_t>(static_cast<size_t>(rng.Between(1, maxRun)), n - out.size());
        out.insert(out.end(), run, value);
    }
    return out;
}

namespace detail {

inline int Clamp5(int v)
{
    return std::clamp(v, 0, 31);
}

inline void PutPixel16(std::vector<uint8_t>& out, size_t index, int r, int g, int b)
{
    const uint16_t v = static_cast<uint16_t>(Clamp5(r) | Clamp5(g) << 5 | Clamp5(b) << 10);
    StoreLE16(out.data() + 2 * index, v);
}

// 4x4 ordered dither, scaled to +-1 step of a 5-bit channel.
inline int Dither(int x, int y, int amount)
{
    static constexpr std::array<int, 16> kBayer = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
    return kBayer[static_cast<size_t>((y & 3) * 4 + (x & 3))] * amount / 16;
}

} // namespace detail

// A 16-bit screen (5 bits per channel, little-endian, width * height * 2
// bytes): a dithered sky gradient, flat panels with borders, round shapes,
// a noisy ground band and lines of small glyphs.
inline std::vector<uint8_t> PictureLike16(int width, int height, uint64_t seed)
{
    using detail::Dither;
    SampleRng rng(seed);
    std::vector<uint8_t> out(static_cast<size_t>(width) * static_cast<size_t>(height) * 2);
    struct Rect {
        int x0, y0, x1, y1, r, g, b;
    };
    std::vector<Rect> panels;
    for (int k = 0; k < 5; ++k) {
        const int x0 = rng.Between(0, width - 8), y0 = rng.Between(0, height - 8);
        panels.push_back({x0, y0, std::min(width, x0 + rng.Between(20, width / 2)),
            std::min(height, y0 + rng.Between(10, height / 3)), rng.Between(2, 29), rng.Between(2, 29),
            rng.Between(2, 29)});
    }
    struct Disc {
        int cx, cy, rad, r, g, b;
    };
    std::vector<Disc> discs;
    for (int k = 0; k < 4; ++k) {
        discs.push_back({rng.Between(0, width - 1), rng.Between(0, height - 1), rng.Between(6, 40), rng.Between(0, 31),
            rng.Between(0, 31), rng.Between(0, 31)});
    }
    const int ground = height * 3 / 4;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t index = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            int r, g, b;
            if (y < ground) {
                r = 4 + (y * 10) / ground + Dither(x, y, 2);
                g = 8 + (y * 14) / ground + Dither(x + 1, y, 2);
                b = 28 - (y * 6) / ground;
            } else {
                // Grass: texture with real noise, the hard part for any compressor.
                const int n = static_cast<int>(rng.Below(6));
                r = 3 + n / 2;
                g = 12 + n + ((x / 7 + y / 3) & 3);
                b = 2 + (n & 1);
            }
            for (const Disc& d : discs) {
                const int dx = x - d.cx, dy = y - d.cy;
                if (dx * dx + dy * dy <= d.rad * d.rad) {
                    const int shade = (dx + dy) / 8;
                    r = d.r + shade;
                    g = d.g + shade;
                    b = d.b + shade;
                }
            }
            for (const Rect& p : panels) {
                if (x >= p.x0 && x < p.x1 && y >= p.y0 && y < p.y1) {
                    const bool border = x == p.x0 || y == p.y0 || x == p.x1 - 1 || y == p.y1 - 1;
                    r = border ? 31 : p.r;
                    g = border ? 31 : p.g;
                    b = border ? 31 : p.b;
                    // Rows of 5x7 glyphs drawn from a small set, as menu text.
                    const int gx = (x - p.x0 - 3) % 6, gy = (y - p.y0 - 3) % 9;
                    if (x - p.x0 >= 3 && y - p.y0 >= 3 && gx < 5 && gy < 7) {
                        const uint64_t glyph = 0x9E3779B97F4A7C15ull
                            * static_cast<uint64_t>(((x - p.x0 - 3) / 6 * 7 + (y - p.y0 - 3) / 9 * 3) % 23 + 1);
                        if ((glyph >> (gx * 7 + gy)) & 1)
                            r = g = b = 31;
                    }
                }
            }
            detail::PutPixel16(out, index, r, g, b);
        }
    }
    return out;
}

// A paletted 8-bit texture as the game stores it: a 256-entry 16-bit palette
// (512 bytes) followed by width * height indices. Tiled brick pattern with
// shading, flat areas, a noisy patch and a dithered gradient.
inline std::vector<uint8_t> TextureLike8(int width, int height, uint64_t seed)
{
    using detail::Dither;
    SampleRng rng(seed);
    std::vector<uint8_t> out(512 + static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int c = 0; c < 256; ++c) {
        const int ramp = c & 31, hue = c >> 5;
        detail::PutPixel16(out, static_cast<size_t>(c), ramp * (hue & 1 ? 1 : 0) + hue, ramp * (hue & 2 ? 1 : 0) + hue,
            ramp * (hue & 4 ? 1 : 0) + hue);
    }
    uint8_t* pixels = out.data() + 512;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int v;
            const int region = (y / 64) * 4 + x / 64;
            if (region % 5 == 0) {
                v = 32 + 8; // flat
            } else if (region % 5 == 1) {
                v = 64 + ((x + y) / 4 + Dither(x, y, 3)) % 32; // dithered gradient
            } else if (region % 5 == 2) {
                v = 96 + static_cast<int>(rng.Below(12)); // noise
            } else {
                // Bricks of 16x8 with a mortar line and offset rows.
                const int bx = (x + (y / 8 % 2) * 8) % 16, by = y % 8;
                v = (bx == 0 || by == 0) ? 128 + 2 : 160 + 10 + (by + Dither(x, y, 4)) % 6;
                if (rng.Below(40) == 0)
                    v += 1;
            }
            pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]
                = static_cast<uint8_t>(v);
        }
    }
    return out;
}

// Prose-like text built from a small vocabulary, with lines and punctuation.
inline std::vector<uint8_t> TextLike(size_t n, uint64_t seed)
{
    static constexpr std::array<std::string_view, 32> kWords
        = {"the", "of", "and", "to", "ship", "captain", "station", "signal", "engine", "orbit", "cargo", "pilot",
            "north", "gate", "return", "under", "light", "system", "through", "fleet", "quiet", "before", "dock",
            "level", "patrol", "sector", "carrier", "hold", "beacon", "drift", "a", "with"};
    SampleRng rng(seed);
    std::vector<uint8_t> out;
    out.reserve(n + 16);
    int wordsInLine = 0;
    bool capital = true;
    while (out.size() < n) {
        std::string_view w = kWords[rng.Below(kWords.size())];
        for (size_t k = 0; k < w.size(); ++k) {
            char c = w[k];
            if (k == 0 && capital)
                c = static_cast<char>(c - 'a' + 'A');
            out.push_back(static_cast<uint8_t>(c));
        }
        capital = false;
        const uint32_t r = rng.Below(16);
        if (r == 0) {
            out.push_back('.');
            capital = true;
        } else if (r == 1) {
            out.push_back(',');
        }
        if (++wordsInLine >= 10 && rng.Below(3) == 0) {
            out.push_back('\r');
            out.push_back('\n');
            wordsInLine = 0;
        } else {
            out.push_back(' ');
        }
    }
    out.resize(n);
    return out;
}

} // namespace vu2::test
