#pragma once
// Synthesised audio for the sample files: short music tracks encoded as MP3
// with the LAME library, and sound effects as plain PCM WAV files.
#include "base/Stream.h"

#include <vector>

namespace samples {

using vu2::Bytes;

// Track 0 is a short chord for the mixed sample archive; tracks 1 to 3 are the
// music archive's: an arpeggio, a chord progression and a melody over a bass
// line, each a few seconds long and in stereo.
Bytes MusicTrack(int which);

// The effect bank's sounds as WAV files (mono, 16-bit, 22050 Hz): beep, two-tone
// chime, noise burst, rising sweep, falling sweep, chord stab.
std::vector<Bytes> SoundEffects();

// The PlayStation sound bank's samples as 16-bit PCM at 22050 Hz: a tone,
// a rising chirp and a noise burst.
std::vector<std::vector<int16_t>> PlayStationSamples();

// A RIFF/WAVE file of 16-bit PCM.
Bytes Wav(const std::vector<int16_t>& samples, int rate, int channels);

} // namespace samples
