#include "images/ColourMapping.h"

#include "base/Errors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace vu2 {

namespace {

int Channel(uint32_t rgb, int shift)
{
    return static_cast<int>((rgb >> shift) & 0xFF);
}

// Shown channels carry the top bits of their lower neighbour (see
// ColourFromWord), so each five-bit value is chosen with the one below it known.
int NearestFive(int wanted, int carried)
{
    return std::clamp((wanted - carried + 4) / 8, 0, 31);
}

// Finds the stored value for a changed pixel against a CLUT row.
class ClutMatcher {
public:
    explicit ClutMatcher(const std::vector<uint16_t>& clut)
        : m_clut(clut)
    {
    }

    // Returns the index and sets `error` (0 for an exact entry).
    uint16_t Match(uint32_t rgb, bool transparent, double& error) const
    {
        error = 0;
        if (transparent) {
            for (size_t e = 0; e < m_clut.size(); ++e)
                if (m_clut[e] == kTransparentWord)
                    return static_cast<uint16_t>(e);
        } else {
            for (size_t e = 0; e < m_clut.size(); ++e)
                if (m_clut[e] != kTransparentWord && ColourFromWord(m_clut[e]) == rgb)
                    return static_cast<uint16_t>(e);
        }
        // An opaque pixel never turns transparent while any opaque entry exists.
        const bool anyOpaque = std::any_of(m_clut.begin(), m_clut.end(), [](uint16_t w) { return w != 0; });
        size_t best = 0;
        error = std::numeric_limits<double>::max();
        for (size_t e = 0; e < m_clut.size(); ++e) {
            if (!transparent && anyOpaque && m_clut[e] == kTransparentWord)
                continue;
            const double d = ColourError(ColourFromWord(m_clut[e]), rgb);
            if (d < error) {
                error = d;
                best = e;
            }
        }
        // Without a transparent entry a transparent pixel still counts as approximated.
        if (transparent && error == 0)
            error = std::numeric_limits<double>::min();
        return static_cast<uint16_t>(best);
    }

private:
    const std::vector<uint16_t>& m_clut;
};

} // namespace

PngPicture ShownPicture(const StoredPicture& picture, bool alpha)
{
    PngPicture out;
    out.Colours.Reset(picture.Width, picture.Height);
    out.Alpha.assign(out.Colours.Pixels.size(), 255);
    for (size_t i = 0; i < out.Colours.Pixels.size(); ++i) {
        out.Colours.Pixels[i] = picture.Shown(i);
        if (alpha && picture.Transparent(i))
            out.Alpha[i] = 0;
    }
    return out;
}

uint16_t NearestWord(uint32_t rgb)
{
    // The shown green carries red's top bits and the shown blue green's, so
    // the nearest five-bit value of one channel depends on its neighbour: a
    // few values around each rounded channel are tried together (blue, given
    // green, is exact by rounding).
    const int red = Channel(rgb, 16), green = Channel(rgb, 8), blue = Channel(rgb, 0);
    const int r0 = NearestFive(red, 0);
    int best = std::numeric_limits<int>::max();
    uint16_t word = 0;
    for (int r = std::max(0, r0 - 1); r <= std::min(31, r0 + 1); ++r) {
        const int g0 = NearestFive(green, r >> 2);
        for (int g = std::max(0, g0 - 1); g <= std::min(31, g0 + 1); ++g) {
            const int b = NearestFive(blue, g >> 2);
            const int dr = red - (r << 3), dg = green - (g << 3 | r >> 2), db = blue - (b << 3 | g >> 2);
            const int d = dr * dr + dg * dg + db * db;
            if (d < best) {
                best = d;
                word = static_cast<uint16_t>(b << 10 | g << 5 | r);
            }
        }
    }
    return word;
}

double ColourError(uint32_t a, uint32_t b)
{
    double sum = 0;
    for (int shift : {16, 8, 0}) {
        const double d = Channel(a, shift) - Channel(b, shift);
        sum += d * d;
    }
    return std::sqrt(sum);
}

MappingReport MapOnto(StoredPicture& picture, const PngPicture& png, const MappingRules& rules)
{
    const size_t count = picture.Values.size();
    if (png.Colours.Width != picture.Width || png.Colours.Height != picture.Height || png.Alpha.size() != count)
        throw Error("The PNG is " + std::to_string(png.Colours.Width) + " x " + std::to_string(png.Colours.Height)
            + " pixels; the picture is " + std::to_string(picture.Width) + " x " + std::to_string(picture.Height));
    const bool newClut = !rules.NewClut.empty();
    if (newClut && picture.Depth == 16)
        throw Error("A 16-bit picture has no CLUT to build anew; choose --depth 4 or 8");
    if (newClut && rules.NewClut.size() != picture.Clut.size())
        throw Error("A new CLUT row must hold " + std::to_string(picture.Clut.size()) + " colours");

    MappingReport report;
    StoredPicture before = picture;
    if (newClut) {
        picture.Clut = rules.NewClut;
        report.ClutChanged = picture.Clut != before.Clut;
    }
    const ClutMatcher matcher(picture.Clut);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t rgb = png.Colours.Pixels[i];
        const bool transparent = png.Transparent(i);
        // A pixel is changed exactly when it differs from what the export
        // wrote for it: without alpha a stored transparent pixel was written
        // as opaque black, with alpha as alpha 0.
        const bool same
            = transparent ? before.Transparent(i) : before.Shown(i) == rgb && !(rules.Alpha && before.Transparent(i));
        if (!same)
            ++report.Edited;
        if (!newClut && same)
            continue;
        uint16_t value = 0;
        if (picture.Depth == 16) {
            value = transparent ? kTransparentWord : NearestWord(rgb);
            if (!transparent && value == kTransparentWord)
                value = kOpaqueBlackWord;
            // Bit 15 (semi-transparency) is no part of a PNG, so an edited
            // colour keeps the stored one's.
            else if (value != kTransparentWord)
                value = static_cast<uint16_t>(value | (before.Values[i] & kOpaqueBlackWord));
        } else {
            double error = 0;
            value = matcher.Match(rgb, transparent, error);
            if (error > 0) {
                ++report.Approximated;
                report.LargestError = std::max(report.LargestError, error);
            }
        }
        if (value != before.Values[i])
            ++report.Changed;
        picture.Values[i] = value;
    }
    if (rules.Strict && report.Approximated > 0)
        throw Error(std::to_string(report.Approximated) + " pixels have a colour that no entry of the CLUT row shows "
            + "(largest error " + std::to_string(static_cast<int>(std::lround(report.LargestError)))
            + "); refused because exact colours were asked for");
    return report;
}

} // namespace vu2
