/*
 * Builds short test clips in memory from one tone. Tone fills interleaved float frames from
 * ClipFrames and ClipSample. Wav then writes those frames as a RIFF/WAVE by hand, MakeMp3 hands
 * them to LAME, and Sndfile hands them to libsndfile, which writes through virtual I/O callbacks
 * into a MemoryFile. MakeMod lays out a four-channel "M.K." module byte by byte, and Id3v1Tag
 * builds a 128-byte tag that AppendId3v1 adds to a clip's end. No state is shared between calls.
 */
#include "tests/support/AudioClips.h"

#include "base/ByteOrder.h"

#include <lame/lame.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>

namespace vu2::test {

namespace {

void PutLE16(std::vector<uint8_t>& out, uint16_t v)
{
    vu2::AppendLE16(out, v);
}
void PutLE32(std::vector<uint8_t>& out, uint32_t v)
{
    vu2::AppendLE32(out, v);
}

void PutText(std::vector<uint8_t>& out, const char* text)
{
    out.insert(out.end(), text, text + std::strlen(text));
}

// Every channel of a frame gets the same sample, so 0.01 s at 44100 Hz in stereo gives 441 frames
// and 882 floats.
std::vector<float> Tone(double seconds, double hz, uint32_t rate, uint32_t channels)
{
    const uint64_t frames = ClipFrames(seconds, rate);
    std::vector<float> pcm(frames * channels);
    for (uint64_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c)
            pcm[i * channels + c] = ClipSample(i, hz, rate);
    return pcm;
}

// The 44-byte header is followed by the samples; the RIFF size counts from after its own field:
// "WAVE" (4) + fmt chunk (24) + data header (8) = 36, so 441 stereo 16-bit frames give dataBytes
// 1764 and a RIFF size of 1800.
std::vector<uint8_t> Wav(double seconds, double hz, uint32_t rate, uint32_t channels, bool floatSamples)
{
    const std::vector<float> pcm = Tone(seconds, hz, rate, channels);
    const uint32_t bytesPerSample = floatSamples ? 4 : 2;
    const auto dataBytes = static_cast<uint32_t>(pcm.size() * bytesPerSample);
    std::vector<uint8_t> out;
    PutText(out, "RIFF");
    PutLE32(out, 36 + dataBytes);
    PutText(out, "WAVEfmt ");
    PutLE32(out, 16);
    PutLE16(out, floatSamples ? 3 : 1); // 1 PCM, 3 IEEE float
    PutLE16(out, static_cast<uint16_t>(channels));
    PutLE32(out, rate);
    // Byte rate then block align: 44100 Hz stereo 16-bit gives 176400 bytes a second and 4 bytes a
    // frame.
    PutLE32(out, rate * channels * bytesPerSample);
    PutLE16(out, static_cast<uint16_t>(channels * bytesPerSample));
    PutLE16(out, static_cast<uint16_t>(bytesPerSample * 8));
    PutText(out, "data");
    PutLE32(out, dataBytes);
    for (float s : pcm) {
        if (floatSamples) {
            uint32_t bits;
            // Copies the float's bit pattern so the IEEE value is stored little-endian unchanged.
            std::memcpy(&bits, &s, 4);
            PutLE32(out, bits);
        } else {
            // At amplitude 0.5 the samples stay within about ±16384; the int16 step keeps the
            // two's complement bits of negative values.
            PutLE16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(s * 32767.0f))));
        }
    }
    return out;
}

// libsndfile writing into a growing byte vector.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    sf_count_t pos = 0;
};

sf_count_t VioLength(void* user)
{
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}

sf_count_t VioSeek(sf_count_t offset, int whence, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    // SEEK_SET and SEEK_CUR are matched; any other whence counts from the end.
    const sf_count_t base = whence == SEEK_SET ? 0
        : whence == SEEK_CUR                   ? f->pos
                                               : static_cast<sf_count_t>(f->bytes.size());
    // A target before the start is refused with -1 and pos is left unchanged.
    if (base + offset < 0)
        return -1;
    f->pos = base + offset;
    return f->pos;
}

sf_count_t VioRead(void* ptr, sf_count_t count, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(f->bytes.size());
    // Clamped at 0, so a read from past the end copies nothing instead of a negative count.
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - f->pos));
    if (n > 0)
        std::memcpy(ptr, f->bytes.data() + f->pos, static_cast<size_t>(n));
    f->pos += n;
    return n;
}

sf_count_t VioWrite(const void* ptr, sf_count_t count, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    // Growing with resize zero-fills any gap left by a seek past the end.
    const auto end = static_cast<size_t>(f->pos + count);
    if (end > f->bytes.size())
        f->bytes.resize(end);
    std::memcpy(f->bytes.data() + f->pos, ptr, static_cast<size_t>(count));
    f->pos += count;
    return count;
}

sf_count_t VioTell(void* user)
{
    return static_cast<MemoryFile*>(user)->pos;
}

std::vector<uint8_t> Sndfile(double seconds, double hz, uint32_t rate, uint32_t channels, int format)
{
    const std::vector<float> pcm = Tone(seconds, hz, rate, channels);
    MemoryFile file;
    // Field order follows SF_VIRTUAL_IO: length, seek, read, write, tell.
    SF_VIRTUAL_IO io{VioLength, VioSeek, VioRead, VioWrite, VioTell};
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = static_cast<int>(channels);
    info.format = format;
    SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (!sf)
        throw std::runtime_error(std::string("libsndfile cannot write the clip: ") + sf_strerror(nullptr));
    // The count is in frames, that is samples divided by channels.
    sf_writef_float(sf, pcm.data(), static_cast<sf_count_t>(pcm.size() / channels));
    sf_close(sf);
    // Moved out only after sf_close, since libsndfile completes the header on close.
    return std::move(file.bytes);
}

} // namespace

uint64_t ClipFrames(double seconds, uint32_t rate)
{
    // Rounded to the nearest frame: 0.5 s at 44100 Hz gives 22050.
    return static_cast<uint64_t>(std::llround(seconds * rate));
}

float ClipSample(uint64_t i, double hz, uint32_t rate)
{
    // For hz 11025 at rate 44100, frame 1 is 0.5 * sin(pi/2) = 0.5.
    return static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
}

std::vector<uint8_t> MakeWav(double seconds, double hz, uint32_t rate, uint32_t channels)
{
    return Wav(seconds, hz, rate, channels, false);
}

std::vector<uint8_t> MakeWavFloat(double seconds, double hz, uint32_t rate, uint32_t channels)
{
    return Wav(seconds, hz, rate, channels, true);
}

std::vector<uint8_t> MakeMp3(double seconds, double hz, uint32_t rate, uint32_t channels)
{
    const std::vector<float> pcm = Tone(seconds, hz, rate, channels);
    const int frames = static_cast<int>(pcm.size() / channels);
    lame_global_flags* lame = lame_init();
    lame_set_in_samplerate(lame, static_cast<int>(rate));
    lame_set_out_samplerate(lame, static_cast<int>(rate));
    lame_set_num_channels(lame, static_cast<int>(channels));
    // One channel is encoded as mono; any other count is treated as joint stereo.
    lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(lame, 128);
    lame_set_quality(lame, 5);
    lame_set_bWriteVbrTag(lame, 1); // the LAME tag carries the encoder delay and padding
    lame_set_write_id3tag_automatic(lame, 0);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        throw std::runtime_error("LAME refused the clip's parameters");
    }
    // Room for the worst case of the encode plus the flush: 44100 frames give 55125 + 7200 + 8192
    // = 70517 bytes.
    std::vector<uint8_t> out(static_cast<size_t>(1.25 * frames + 7200) + 8192);
    int n = 0;
    if (channels == 1)
        n = lame_encode_buffer_ieee_float(
            lame, pcm.data(), pcm.data(), frames, out.data(), static_cast<int>(out.size()));
    else
        n = lame_encode_buffer_interleaved_ieee_float(
            lame, pcm.data(), frames, out.data(), static_cast<int>(out.size()));
    if (n < 0) {
        lame_close(lame);
        throw std::runtime_error("LAME failed to encode the clip");
    }
    const int tail = lame_encode_flush(lame, out.data() + n, static_cast<int>(out.size()) - n);
    // A negative flush result counts as no extra bytes.
    out.resize(static_cast<size_t>(n + std::max(tail, 0)));
    // The first frame LAME wrote is a placeholder for the tag it fills in now.
    uint8_t tag[2880];
    const size_t tagBytes = lame_get_lametag_frame(lame, tag, sizeof tag);
    // The tag is copied only when it fits both the local buffer and the encoded output.
    if (tagBytes > 0 && tagBytes <= sizeof tag && tagBytes <= out.size())
        std::memcpy(out.data(), tag, tagBytes);
    lame_close(lame);
    return out;
}

std::vector<uint8_t> MakeFlac(double seconds, double hz, uint32_t rate, uint32_t channels)
{
    return Sndfile(seconds, hz, rate, channels, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
}

std::vector<uint8_t> MakeAiff(double seconds, double hz, uint32_t rate, uint32_t channels)
{
    return Sndfile(seconds, hz, rate, channels, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
}

std::vector<uint8_t> MakeOgg(double seconds, double hz, uint32_t rate, uint32_t channels)
{
    return Sndfile(seconds, hz, rate, channels, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
}

// 1084 + 1024 + 32 = 2140 bytes. The header holds a 20-byte title, 31 sample records of 30 bytes
// at 20, the song length at 950, the order table at 952 and the tag at 1080.
std::vector<uint8_t> MakeMod()
{
    constexpr size_t kHeader = 1084; // title, 31 sample records, orders, "M.K."
    constexpr size_t kPattern = 64 * 4 * 4; // 64 rows of 4 channels, 4 bytes a cell
    constexpr size_t kSampleBytes = 32; // one cycle of a square wave
    std::vector<uint8_t> mod(kHeader + kPattern + kSampleBytes, 0);
    std::memcpy(mod.data(), "vu2 test module", 15);

    // Sample 1 at offset 20: 22-byte name, then big-endian words.
    uint8_t* s1 = mod.data() + 20;
    std::memcpy(s1, "square", 6);
    s1[22] = 0;
    s1[23] = kSampleBytes / 2; // length in words
    s1[24] = 0; // finetune
    s1[25] = 64; // volume
    s1[26] = 0;
    s1[27] = 0; // loop start (words)
    s1[28] = 0;
    s1[29] = kSampleBytes / 2; // loop length (words): the whole sample
    // The other 30 samples keep length 0 but need a loop length of 1 word.
    for (int s = 1; s < 31; ++s)
        mod[20 + 30 * static_cast<size_t>(s) + 29] = 1;

    mod[950] = 1; // song length: one position
    mod[951] = 127; // restart byte, unused
    // Order table at 952: position 0 plays pattern 0 (already zero).
    std::memcpy(mod.data() + 1080, "M.K.", 4);

    // Cell: sample high nibble | period high nibble, period low, sample low nibble | effect, parameter.
    auto cell
        = [&](int row, int channel) { return mod.data() + kHeader + static_cast<size_t>(row * 16 + channel * 4); };
    uint8_t* first = cell(0, 0);
    const uint16_t period = 214; // C-2
    // The sample number's high nibble is 0 here, so byte 0 holds only the period's high bits; 214
    // is 0x00D6.
    first[0] = static_cast<uint8_t>(period >> 8);
    first[1] = static_cast<uint8_t>(period & 0xFF);
    // 0x1F gives sample 1 in the high nibble and effect F in the low one.
    first[2] = 0x10 | 0x0F; // sample 1, effect F (speed)
    first[3] = 3; // 3 ticks per row
    uint8_t* last = cell(15, 0);
    last[2] = 0x0D; // pattern break after row 15: with one position the song ends
    last[3] = 0;

    uint8_t* data = mod.data() + kHeader + kPattern;
    for (size_t i = 0; i < kSampleBytes; ++i)
        data[i] = static_cast<uint8_t>(i < kSampleBytes / 2 ? 64 : -64);
    return mod;
}

std::vector<uint8_t> Id3v1Tag(std::string_view title, std::string_view artist, std::string_view album)
{
    std::vector<uint8_t> tag(128, 0);
    std::memcpy(tag.data(), "TAG", 3);
    // Longer text is cut to the field width; shorter text leaves the zero padding, and no
    // terminator is written.
    auto put = [&](size_t at, std::string_view text, size_t width) {
        if (!text.empty())
            std::memcpy(tag.data() + at, text.data(), std::min(text.size(), width));
    };
    put(3, title, 30);
    put(33, artist, 30);
    put(63, album, 30);
    // Bytes 97 to 126, the comment field, stay zero.
    put(93, "2024", 4);
    tag[127] = 255; // no genre
    return tag;
}

void AppendId3v1(std::vector<uint8_t>& clip, std::string_view title, std::string_view artist)
{
    // The album field is left empty.
    const std::vector<uint8_t> tag = Id3v1Tag(title, artist);
    clip.insert(clip.end(), tag.begin(), tag.end());
}

} // namespace vu2::test
