// The spectrum's arithmetic on given FFT data, and the pixels it draws.
#include "tests/audio/vis/vis_fake_source.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vu2::audio::testing {
namespace {

// Lists, in ascending order, each of the 256 band slots whose falling bar value FFTFallOff is
// above zero, so a test can compare exactly which bands one loud bin lit.
std::vector<int> BandsWithBars(const SpectrumProbe& s)
{
    std::vector<int> bands;
    // All 256 slots are scanned, not only the first LineCount, so a bar drawn past the last band
    // would also show up in the list.
    for (int b = 0; b < 256; ++b)
        if (s.FFTFallOff[b] > 0)
            bands.push_back(b);
    return bands;
}

// Pins SpectrumProfile with exact float equality at sample bins, its largest value at bin 1, a
// single smallest value at bin 252, and every bin from 244 on below 0.0025; any change to the
// table's values breaks it.
TEST(SpectrumProfile, KeepsItsFixedPointsAndShape)
{
    const std::vector<std::pair<int, float>> fixed = {
        {0, 0.388757f},
        {1, 0.9296451f},
        {2, 0.6818324f},
        {3, 0.5890286f},
        {4, 0.5175747f},
        {5, 0.4856205f},
        {6, 0.322307f},
        {7, 0.3944266f},
        {8, 0.3922172f},
        {9, 0.1862192f},
        {10, 0.2404768f},
        {11, 0.1812944f},
        {12, 0.2361309f},
        {13, 0.1526418f},
        {14, 0.1764436f},
        {15, 0.1465138f},
        {32, 0.2651314f},
        {64, 0.0809397f},
        {128, 0.0615014f},
        {192, 0.0239688f},
        {224, 0.0117938f},
        {240, 0.0051894f},
        {255, 0.0002506f},
        {252, 0.0002346f},
    };
    for (const auto& [bin, value] : fixed)
        EXPECT_EQ(SpectrumProfile[bin], value) << "bin " << bin;

    // std::minmax_element yields the first smallest and the last largest element, so finding the
    // largest at index 1 also rules out an equal value later in the table.
    const auto [lo, hi] = std::minmax_element(SpectrumProfile.begin(), SpectrumProfile.end());
    EXPECT_EQ(hi - SpectrumProfile.begin(), 1);
    EXPECT_EQ(lo - SpectrumProfile.begin(), 252);
    // Counting the smallest value rules out a second copy of it anywhere else in the table.
    EXPECT_EQ(std::count(SpectrumProfile.begin(), SpectrumProfile.end(), *lo), 1);
    for (int bin = 244; bin < 256; ++bin)
        EXPECT_LT(SpectrumProfile[bin], 0.0025f) << "bin " << bin;
}

// One loud bin among silent ones lights exactly the bands whose range holds it.
TEST(Spectrum, GroupsBinsIntoBands)
{
    // lineCount is what the case sets and drawnCount what the spectrum keeps after one frame: 300
    // comes back as 255 and 1 as 3.
    struct Case {
        int lineCount;
        int bin;
        std::vector<int> bands;
        int drawnCount;
    };
    // Every case fits a step of 256 / LineCount in integer division, band b reading bins b * step
    // through b * step + step inclusive, capped at 255: 61 and 64 lines give step 4, 50 gives 5,
    // 255 gives 1 and 3 gives 85.
    const Case cases[] = {
        {61, 4, {0, 1}, 61}, // step 4: neighbours share their edge bin
        {61, 244, {60}, 61}, // the last band: bins 240..244
        {61, 245, {}, 61}, // 245..255 belong to no band
        {50, 245, {48, 49}, 50}, // step 5, band 49 covers 245..250
        {50, 250, {49}, 50},
        {50, 251, {}, 50},
        {64, 255, {63}, 64}, // band 63 would reach bin 256: it stops at 255
        {64, 251, {62}, 64}, // ... and reads nothing past it
        {300, 254, {253, 254}, 255},
        {300, 255, {254}, 255},
        {1, 255, {2}, 3}, // step 85, band 2 covers 170..255
        {1, 85, {0, 1}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "LineCount " << c.lineCount << ", bin " << c.bin);
        SoundPanel p;
        p.spectrum.LineCount = c.lineCount;
        // Only this bin is set; the fake's fft array starts zeroed, so every other bin reads as
        // silence.
        p.source->fft[c.bin] = 0.5f;
        p.Frame();
        // The tick also brings LineCount into the range it keeps, so the count is read back after
        // the frame.
        EXPECT_EQ(p.spectrum.LineCount, c.drawnCount);
        EXPECT_EQ(BandsWithBars(p.spectrum), c.bands);
    }
}

// With mnog 1, a bin above its reference lifts PickData2 to 1.05 times its magnitude, so its bar
// is 190 * 0.5 / 0.525, about 180.95, rounded to 181; a bin below keeps its reference, giving 190
// * 0.75 / 1.0 = 142.5.
TEST(Spectrum, ScalesEachBinAgainstItsLoudestSoFar)
{
    SoundPanel p;
    p.spectrum.mnog = 1.0f;
    p.spectrum.LineCount = 255; // band b shows bins b and b + 1
    p.spectrum.PickData2[200] = 1.0f;
    p.source->fft[100] = -0.5f; // far above its reference; the sign does not matter
    p.source->fft[200] = 0.75f; // below its reference

    p.Frame();
    EXPECT_EQ(p.spectrum.PickData2[100], 0.5f * 1.05f);
    EXPECT_EQ(p.spectrum.FFTFallOff[100], 181.0f); // round(190 / 1.05)
    // With LineCount 255 band 99 covers bins 99 and 100 and shows the louder of them.
    EXPECT_EQ(p.spectrum.FFTFallOff[99], 181.0f);
    EXPECT_EQ(p.spectrum.PickData2[200], 1.0f);
    EXPECT_EQ(p.spectrum.FFTFallOff[200], 142.0f); // 142.5 rounds to even

    p.spectrum.mnog = 2.0f; // 1 / 1.05 * 2 is more than 1: the full height
    p.Frame();
    EXPECT_EQ(p.spectrum.FFTFallOff[100], 190.0f);
    // The reference is not raised again: 0.5 is below the 0.525 it already holds.
    EXPECT_EQ(p.spectrum.PickData2[100], 0.5f * 1.05f);

    // StartDraw resets every reference to 0.8 times its profile value; ASSERT_EQ stops at the
    // first differing bin instead of reporting all 256.
    p.spectrum.StartDraw();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(p.spectrum.PickData2[i], 0.8f * SpectrumProfile[i]) << "bin " << i;
    p.spectrum.StopDraw();
}

// A loud frame puts band 0's bar and marker at the full 190; each silent frame then drops the bar
// by LineFall, 13 in SoundPanel, and the marker by 0.7, so after 15 silent frames the bar is at 0
// and the marker at 179.5.
TEST(Spectrum, BarsAndMarkersSinkOnSilence)
{
    SoundPanel p;
    p.Loud();
    p.Frame();
    ASSERT_EQ(p.spectrum.FFTFallOff[0], 190.0f);
    ASSERT_EQ(p.spectrum.FFTPeacks[0], 190.0f);

    p.Silent();
    p.Frame();
    EXPECT_EQ(p.spectrum.FFTFallOff[0], 177.0f);
    EXPECT_NEAR(p.spectrum.FFTPeacks[0], 189.3f, 1e-4);

    // The fake fills its buffer with 123 when it reports no data; the bars keep sinking, so those
    // values are never drawn.
    p.source->hasData = false; // no data reads as silence
    for (int frame = 2; frame <= 15; ++frame)
        p.Frame();
    EXPECT_EQ(p.spectrum.FFTFallOff[0], 0.0f); // 190 - 15 * 13 < 0
    EXPECT_NEAR(p.spectrum.FFTPeacks[0], 190 - 15 * 0.7, 1e-3);

    // 190 / 0.7 is about 271.4, so frame 280 lies past the point where a steady 0.7 a frame
    // reaches zero.
    for (int frame = 16; frame <= 280; ++frame)
        p.Frame();
    EXPECT_EQ(p.spectrum.FFTPeacks[0], 0.0f);
    EXPECT_EQ(p.spectrum.FFTFallOff[60], 0.0f);
    EXPECT_EQ(p.spectrum.FFTPeacks[60], 0.0f);
}

// FFTPeacks follows the same fall with PeakShow on or off; only row 1, where the marker lies,
// differs between the two runs, holding PeakColor or the background.
TEST(Spectrum, MarkersAreTrackedWhetherShownOrNot)
{
    for (bool show : {true, false}) {
        SCOPED_TRACE(show ? "PeakShow" : "no PeakShow");
        SoundPanel p;
        p.spectrum.PeakShow = show;
        p.Loud();
        p.Frame();
        p.Silent();
        p.Frame(); // bar 177 high (rows 13..189), marker at 189.3: row 1
        EXPECT_NEAR(p.spectrum.FFTPeacks[5], 189.3f, 1e-4);
        const QRgb marker = show ? p.spectrum.PeakColor.rgb() : p.spectrum.BkgColor.rgb();
        // Band 0 is LineWidth 6 wide from x 2, so columns 2 to 7 carry the marker.
        for (int x = 2; x < 8; ++x)
            EXPECT_EQ(p.spectrum.VisBuff.pixel(x, 1), marker) << "x " << x;
        EXPECT_EQ(p.spectrum.VisBuff.pixel(8, 1), p.spectrum.BkgColor.rgb()); // the gap
        EXPECT_EQ(p.spectrum.VisBuff.pixel(2, 12), p.spectrum.BkgColor.rgb());
        EXPECT_EQ(p.spectrum.VisBuff.pixel(2, 13), p.spectrum.BitmapSpectrum.pixel(2, 13));
    }
}

// Picks one 8-bit channel out of a QRgb: shift 16 for red, 8 for green, 0 for blue.
int Channel(QRgb c, int shift)
{
    return (c >> shift) & 0xFF;
}

// The gradient spans 0.8 * 190 = 152 rows, from PenColor2 at row 0 to PenColor at row 151, then
// stays PenColor to the bottom; the 1.5 tolerance allows for the painter's rounding.
TEST(Spectrum, GradientReachesPenColorAtPenCenter)
{
    SoundPanel p; // 190 high, PenCenter 0.8: rows 0..151 carry the gradient
    const QImage& g = p.spectrum.BitmapSpectrum;
    ASSERT_EQ(g.size(), QSize(323, 190));
    const QColor top = p.spectrum.PenColor2, bottom = p.spectrum.PenColor;
    for (int y = 0; y < 152; ++y)
        for (int shift : {16, 8, 0}) {
            const double c1 = Channel(top.rgb(), shift), c2 = Channel(bottom.rgb(), shift);
            // Linear in y over 151 steps, so row 0 is exactly PenColor2 and row 151 exactly
            // PenColor.
            const double expected = c1 + (c2 - c1) * y / 151.0;
            ASSERT_NEAR(Channel(g.pixel(160, y), shift), expected, 1.5) << "row " << y;
        }
    for (int y = 152; y < 190; ++y)
        ASSERT_EQ(g.pixel(0, y), bottom.rgb()) << "row " << y;
    // Row 0 is one colour across the full width: the gradient varies only down the image.
    for (int x = 0; x < 323; ++x)
        ASSERT_EQ(g.pixel(x, 0), g.pixel(0, 0));

    // Prepared again by every start, with the colours of the moment.
    p.spectrum.PenColor2 = QColor(0, 0, 0xFF);
    p.spectrum.StartDraw();
    p.spectrum.StopDraw();
    EXPECT_EQ(p.spectrum.BitmapSpectrum.pixel(0, 0), QColor(0, 0, 0xFF).rgb());
}

// With vertical false the colours run left to right from column 0 to column 4 over rows 0 and 1;
// red at column 2 is half of 0xFF, 127.5, within rounding, and every column is one colour.
TEST(FillGradient, RunsAcrossWhenNotVertical)
{
    QImage image(5, 3, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        FillGradient(painter, 0, 0, QColor(0, 0, 0), 5, 2, QColor(0xFF, 0x80, 0x10), false);
    }
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(image.pixel(0, y), qRgb(0, 0, 0));
        EXPECT_EQ(image.pixel(2, y), image.pixel(2, 0));
        EXPECT_NEAR(Channel(image.pixel(2, y), 16), 127.5, 1.5);
        EXPECT_EQ(image.pixel(4, y), qRgb(0xFF, 0x80, 0x10));
    }
    EXPECT_EQ(image.pixel(2, 2), qRgb(0xFF, 0xFF, 0xFF)); // bottom edge excluded
}

// Full-scale input: every band at full height.
TEST(Spectrum, DrawsBarsWhereTheStyleSays)
{
    // isBar tells which columns a full-height bar covers in the case's DrawType.
    struct Case {
        int drawType;
        bool (*isBar)(int x);
        bool markerOnTop; // style 1 draws the marker first, and a full bar covers it
    };
    // Style 0 gives bands 0 to 60 one column each, x 2 to 62; style 2 draws no bar at all.
    const Case cases[] = {
        {1, [](int x) { return x >= 2 && (x - 2) % 7 < 6; }, false}, // 6 wide at 2 + 7b; band 45 ends at 322
        {0, [](int x) { return x >= 2 && x <= 62; }, true}, // one column per band
        {2, [](int) { return false; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "DrawType " << c.drawType);
        SoundPanel p;
        p.spectrum.DrawType = c.drawType;
        p.Loud();
        p.Frame();
        const QImage& frame = p.spectrum.VisBuff;
        for (int x = 0; x < 323; ++x) {
            const bool bar = c.isBar(x);
            // Row 189, the bottom row, is PenColor wherever a bar stands; row 1 comes from the
            // gradient bitmap, and row 0 holds the marker only in style 0.
            ASSERT_EQ(frame.pixel(x, 189), bar ? p.spectrum.PenColor.rgb() : p.spectrum.BkgColor.rgb()) << "x " << x;
            const QRgb top = c.markerOnTop ? p.spectrum.PeakColor.rgb() : p.spectrum.BitmapSpectrum.pixel(x, 0);
            ASSERT_EQ(frame.pixel(x, 0), bar ? top : p.spectrum.BkgColor.rgb()) << "x " << x;
            ASSERT_EQ(frame.pixel(x, 1), bar ? p.spectrum.BitmapSpectrum.pixel(x, 1) : p.spectrum.BkgColor.rgb())
                << "x " << x;
        }
        // The levels are worked out in every style, style 2 included, though it draws nothing.
        EXPECT_EQ(p.spectrum.FFTFallOff[60], 190.0f);
    }
}

} // namespace
} // namespace vu2::audio::testing
