#pragma once
// Short sound clips built in memory for the audio tests and benchmarks: a sine
// tone in the formats the audio layer reads, and a tiny tracker module. The
// same arguments give the same bytes on every run.
//
// Link the `vu2audioclips` target (tests/audio/LayerTests.cmake).

#include <cstdint>
#include <string_view>
#include <vector>

namespace vu2::test {

// Frames in a clip of `seconds` at `rate`: every generator below writes
// exactly this many, so a decoder's length can be checked against it.
uint64_t ClipFrames(double seconds, uint32_t rate);

// The tone every clip carries: a sine of `hz` at amplitude 0.5, the same on
// every channel. Frame i, channel c.
float ClipSample(uint64_t i, double hz, uint32_t rate);

// RIFF/WAVE, PCM 16-bit or IEEE float 32-bit.
std::vector<uint8_t> MakeWav(double seconds, double hz, uint32_t rate = 44100, uint32_t channels = 2);
std::vector<uint8_t> MakeWavFloat(double seconds, double hz, uint32_t rate = 44100, uint32_t channels = 2);

// MPEG-1 layer III at 128 kbit/s through LAME, with the LAME tag frame that
// makes gapless decoders return exactly ClipFrames(seconds, rate) frames.
// No ID3 tags unless appended (AppendId3v1).
std::vector<uint8_t> MakeMp3(double seconds, double hz, uint32_t rate = 44100, uint32_t channels = 2);

// FLAC 16-bit, AIFF 16-bit and Ogg Vorbis, written by libsndfile.
std::vector<uint8_t> MakeFlac(double seconds, double hz, uint32_t rate = 44100, uint32_t channels = 2);
std::vector<uint8_t> MakeAiff(double seconds, double hz, uint32_t rate = 44100, uint32_t channels = 2);
std::vector<uint8_t> MakeOgg(double seconds, double hz, uint32_t rate = 44100, uint32_t channels = 2);

// A 31-sample "M.K." module of four channels and one pattern (2140 bytes):
// speed 3 at tempo 125, a looped square wave on channel 1, and a pattern
// break after row 16, so the song ends after 16 rows * 3 ticks * 20 ms = 0.96 s.
std::vector<uint8_t> MakeMod();
constexpr double kModSeconds = 0.96;

// A 128-byte ID3v1 tag ("TAG", title, artist, album, year, comment, genre),
// each text cut to its field and padded with zero bytes.
std::vector<uint8_t> Id3v1Tag(std::string_view title, std::string_view artist, std::string_view album = {});
void AppendId3v1(std::vector<uint8_t>& clip, std::string_view title, std::string_view artist);

} // namespace vu2::test
