#pragma once
// Sound files for a sample's way out and back in: any file libsndfile reads
// (WAV at 8, 16, 24 or 32 bits or float, mono or more channels) brought to
// one channel at the rate wanted (libsoxr), and 16-bit mono WAV written.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vu2 {

// Ten minutes at the highest rate: far more than a sample can hold.
inline constexpr size_t kMostSoundFrames = size_t{60} * 10 * 192000;

// The sound in `bytes` with its channels mixed down to one and converted to
// `rate`; an Error naming what libsndfile found wrong for a file it cannot
// read. A sound of more than `mostFrames` frames at `rate` is refused by its
// header's length before any of it is decoded, and, where the header says
// less than there is, once what was read is too long.
std::vector<int16_t> ReadSoundAsMono(
    std::span<const uint8_t> bytes, uint32_t rate, size_t mostFrames = kMostSoundFrames);

// `samples` converted from one rate to another (libsoxr, high quality).
std::vector<float> Resample(std::span<const float> samples, double from, double to);

// A 16-bit mono WAV file of `samples` at `rate`.
std::vector<uint8_t> WavFile16Mono(std::span<const int16_t> samples, uint32_t rate);

} // namespace vu2
