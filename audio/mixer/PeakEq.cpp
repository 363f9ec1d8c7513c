/*
 * Designs a peaking-EQ biquad in double precision and stores the normalised coefficients as float.
 * Also evaluates a biquad's magnitude at one frequency, so a design's gain can be checked.
 */
#include "audio/mixer/PeakEq.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace vu2::audio::detail {

BiquadCoefs PeakingEq(double rate, double centreHz, double gainDb, double octaves, double q)
{
    // A is the square root of the linear gain. The design's centre magnitude is A², so +12 dB
    // gives A ≈ 2.0 and a centre gain of about 4.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * std::numbers::pi * centreHz / rate;
    const double sinW = std::sin(w0);
    const double cosW = std::cos(w0);
    // A q of zero or below selects the octave form. There, octaves 0 gives alpha 0, so b equals a
    // and the filter passes everything unchanged.
    const double alpha = q > 0 ? sinW / (2.0 * q) : sinW * std::sinh(std::numbers::ln2 / 2.0 * octaves * w0 / sinW);
    const double a0 = 1.0 + alpha / a;
    BiquadCoefs c;
    c.b0 = static_cast<float>((1.0 + alpha * a) / a0);
    c.b1 = static_cast<float>(-2.0 * cosW / a0);
    c.b2 = static_cast<float>((1.0 - alpha * a) / a0);
    c.a1 = static_cast<float>(-2.0 * cosW / a0);
    c.a2 = static_cast<float>((1.0 - alpha / a) / a0);
    return c;
}

double MagnitudeAt(const BiquadCoefs& c, double hz, double rate)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> num = double(c.b0) + double(c.b1) * z1 + double(c.b2) * z2;
    const std::complex<double> den = 1.0 + double(c.a1) * z1 + double(c.a2) * z2;
    return std::abs(num / den);
}

} // namespace vu2::audio::detail
