#pragma once
// The peaking equaliser: one biquad per band and channel, with the
// coefficients of the well-known "audio EQ cookbook" peaking filter. Its
// bandwidth is measured between the frequencies where the gain in dB is half
// the centre's, and the digital design keeps that exact (the bilinear
// transform's warping is compensated in alpha).
#include <cstdint>

namespace vu2::audio::detail {

struct BiquadCoefs {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0; // normalised so that a0 = 1
};

// `q` > 0 takes precedence over `octaves`. The centre must lie in (0, rate/2).
BiquadCoefs PeakingEq(double rate, double centreHz, double gainDb, double octaves, double q);

// |H(e^jw)| at `hz`, for checking a design.
double MagnitudeAt(const BiquadCoefs& c, double hz, double rate);

// Transposed direct form II: two state values, good behaviour in float.
struct BiquadState {
    float z1 = 0, z2 = 0;
    float Process(const BiquadCoefs& c, float x)
    {
        const float y = c.b0 * x + z1;
        z1 = c.b1 * x - c.a1 * y + z2;
        z2 = c.b2 * x - c.a2 * y;
        return y;
    }
};

} // namespace vu2::audio::detail
