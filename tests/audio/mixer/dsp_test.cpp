// The spectrum transform and the peaking equaliser's filter, on plain buffers.
#include "audio/mixer/PeakEq.h"
#include "audio/mixer/Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace vu2::audio::test {
namespace {

using namespace detail;

TEST(LayerSpectrum, ASineInTheMiddleOfABinReadsHalfItsAmplitudeThere)
{
    for (size_t bin : {2u, 8u, 40u, 200u, 254u}) {
        for (float amplitude : {1.0f, 0.25f}) {
            SCOPED_TRACE(testing::Message() << "bin " << bin << " amplitude " << amplitude);
            float in[kFftSize];
            for (size_t i = 0; i < kFftSize; ++i)
                in[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * bin * i / kFftSize + 0.3));
            float out[kFftBins];
            FftMagnitudes(in, out);
            EXPECT_NEAR(out[bin], 0.5f * amplitude, 1e-4f);
            // The Hann window spreads a quarter into each neighbour, nothing further.
            EXPECT_NEAR(out[bin - 1], 0.25f * amplitude, 1e-4f);
            EXPECT_NEAR(out[bin + 1], 0.25f * amplitude, 1e-4f);
            for (size_t k = 0; k < kFftBins; ++k) {
                if (k + 1 < bin || k > bin + 1) {
                    EXPECT_LT(out[k], 1e-4f) << k;
                }
            }
        }
    }
}

TEST(LayerSpectrum, SilenceReadsZero)
{
    float in[kFftSize] = {};
    float out[kFftBins];
    FftMagnitudes(in, out);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
}

double Db(double magnitude)
{
    return 20.0 * std::log10(magnitude);
}

TEST(LayerPeakEq, GainIsExactAtTheCentreAndHalvedAtTheBandEdges)
{
    const struct {
        double rate, centre, gain, octaves;
    } cases[] = {
        {44100, 1000, 12, 0.7},
        {44100, 32, -10, 0.7},
        {48000, 440, -15, 2.0},
        {44100, 125, 3, 0.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.centre << " Hz " << c.gain << " dB " << c.octaves << " oct at " << c.rate);
        const BiquadCoefs eq = PeakingEq(c.rate, c.centre, c.gain, c.octaves, 0);
        EXPECT_NEAR(Db(MagnitudeAt(eq, c.centre, c.rate)), c.gain, 0.01);
        const double edge = std::pow(2.0, c.octaves / 2);
        EXPECT_NEAR(Db(MagnitudeAt(eq, c.centre / edge, c.rate)), c.gain / 2, 0.02);
        EXPECT_NEAR(Db(MagnitudeAt(eq, c.centre * edge, c.rate)), c.gain / 2, 0.02);
        // Far below the band, flat.
        EXPECT_NEAR(Db(MagnitudeAt(eq, c.centre / 64, c.rate)), 0.0, 0.05);
    }
    // Near the Nyquist frequency the digital band leans to one side, but the
    // centre keeps its gain; so does a band given by Q.
    EXPECT_NEAR(Db(MagnitudeAt(PeakingEq(44100, 16000, 6, 0.7, 0), 16000, 44100)), 6.0, 0.01);
    EXPECT_NEAR(Db(MagnitudeAt(PeakingEq(44100, 2000, -6, 0, 4.0), 2000, 44100)), -6.0, 0.01);
}

TEST(LayerPeakEq, TheRunningFilterMatchesItsDesign)
{
    // A sine through the filter settles to the designed gain at its frequency.
    const double rate = 44100;
    const BiquadCoefs eq = PeakingEq(rate, 1000, 9, 1.0, 0);
    for (double hz : {1000.0, 1500.0, 250.0}) {
        BiquadState state;
        float peak = 0;
        for (int i = 0; i < 20000; ++i) {
            const float y = state.Process(eq, static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / rate)));
            if (i > 10000)
                peak = std::max(peak, std::fabs(y));
        }
        EXPECT_NEAR(peak, MagnitudeAt(eq, hz, rate), 0.01) << hz;
    }
}

} // namespace
} // namespace vu2::audio::test
