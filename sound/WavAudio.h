#pragma once
// Sound files for a sample's way out and back in: any file libsndfile reads
// (WAV at 8, 16, 24 or 32 bits or float, mono or more channels) brought to
// one channel at the rate wanted (libsoxr), and 16-bit mono WAV written.
#include <cstdint>
#include <span>
#include <vector>

namespace vu2 {

// The sound in `bytes` with its channels mixed down to one and converted to
// `rate`; an Error naming what libsndfile found wrong for a file it cannot read.
std::vector<int16_t> ReadSoundAsMono(std::span<const uint8_t> bytes, uint32_t rate);

// `samples` converted from one rate to another (libsoxr, high quality).
std::vector<float> Resample(std::span<const float> samples, double from, double to);

// A 16-bit mono WAV file of `samples` at `rate`.
std::vector<uint8_t> WavFile16Mono(std::span<const int16_t> samples, uint32_t rate);

} // namespace vu2
