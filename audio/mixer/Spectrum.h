#pragma once
// Spectrum data for the visualiser: magnitudes of a 512-point real FFT.
#include <cstddef>

namespace vu2::audio::detail {

constexpr size_t kFftSize = 512;
constexpr size_t kFftBins = kFftSize / 2;

// `in`: 512 samples, oldest first. `out`: 256 magnitudes, bin 0 (DC) first,
// bin k at k * rate / 512 Hz. The samples are shaped by a periodic Hann
// window and scaled as |X| * 2 / N, so a full-scale sine in the centre of a
// bin reads 0.5. Safe from any thread (not the audio thread).
void FftMagnitudes(const float* in, float* out);

} // namespace vu2::audio::detail
