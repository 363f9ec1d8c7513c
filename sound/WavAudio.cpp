/*
 * Decodes sound files from memory through libsndfile's virtual I/O, mixes them down to mono,
 * converts them with libsoxr to the rate wanted and rounds them to 16 bits; it also writes 16-bit
 * mono WAV. The MemoryFile callbacks keep a read position over a span that must outlive the
 * SNDFILE handle, and a local closer releases that handle on every way out of ReadSoundAsMono,
 * thrown errors included. The length limit is checked three times: against the header's frame
 * count, after each piece is read, and after the rate conversion.
 */
#include "sound/WavAudio.h"

#include "base/ByteOrder.h"
#include "base/Errors.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace vu2 {

namespace {

// libsndfile reads from memory through these.
struct MemoryFile {
    std::span<const uint8_t> Bytes;
    sf_count_t At = 0;
};

sf_count_t Length(void* user)
{
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->Bytes.size());
}

sf_count_t Seek(sf_count_t offset, int whence, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    const sf_count_t size = static_cast<sf_count_t>(f->Bytes.size());
    // SEEK_SET, and any other whence, counts from 0.
    const sf_count_t base = whence == SEEK_CUR ? f->At : whence == SEEK_END ? size : 0;
    // A seek past either end lands on that end instead of failing.
    f->At = std::clamp<sf_count_t>(base + offset, 0, size);
    return f->At;
}

sf_count_t Read(void* ptr, sf_count_t count, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    // Clamped to what remains, so a read at the end copies nothing and returns 0.
    const sf_count_t n = std::clamp<sf_count_t>(count, 0, static_cast<sf_count_t>(f->Bytes.size()) - f->At);
    std::memcpy(ptr, f->Bytes.data() + f->At, static_cast<size_t>(n));
    f->At += n;
    return n;
}

// Opened for reading only; any write reports nothing written.
sf_count_t NoWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t Tell(void* user)
{
    return static_cast<MemoryFile*>(user)->At;
}

int16_t ToInt16(float v)
{
    if (std::isnan(v))
        return 0;
    // For example, 0.5 gives 16384; 1.0 gives 32768, which is clamped to 32767; -1.0 gives -32768.
    const float scaled = std::nearbyint(v * 32768.0f);
    return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

// How many frames `frames` at `from` Hz make at `to` Hz (what the rate
// conversion gives, give or take one).
uint64_t FramesAt(uint64_t frames, double from, double to)
{
    // For example, 44100 frames at 44100 Hz make 22050 frames at 22050 Hz.
    return static_cast<uint64_t>(std::floor(static_cast<double>(frames) * to / from));
}

Error TooLong(const std::string& length, size_t mostFrames, uint32_t rate)
{
    return Error("The sound is " + length + " seconds long; a sample holds at most " + std::to_string(mostFrames / rate)
        + " seconds at " + std::to_string(rate) + " Hz");
}

} // namespace

std::vector<int16_t> ReadSoundAsMono(std::span<const uint8_t> bytes, uint32_t rate, size_t mostFrames)
{
    SF_VIRTUAL_IO io{Length, Seek, Read, NoWrite, Tell};
    MemoryFile file{bytes, 0};
    SF_INFO info{};
    // sf_strerror(nullptr) reports why the last open failed.
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (!sf)
        throw Error(std::string("The sound file does not read: ") + sf_strerror(nullptr));
    struct Closer {
        SNDFILE* f;
        ~Closer() { sf_close(f); }
    } closer{sf};
    // Zero channels would make the piece size below divide by zero.
    if (info.channels < 1 || info.samplerate < 1)
        throw Error("The sound file names no channels or no rate");
    const double from = info.samplerate;
    // The header's length refuses a long sound before any of it is decoded.
    if (info.frames > 0 && FramesAt(static_cast<uint64_t>(info.frames), from, rate) > mostFrames)
        throw TooLong(std::to_string(info.frames / info.samplerate), mostFrames, rate);
    // Read a piece at a time, and no more than fits: the length a header
    // states is no promise.
    const auto channels = static_cast<size_t>(info.channels);
    // About 65536 floats a piece whatever the channel count; 6 channels, for example, give 10922
    // frames.
    const size_t pieceFrames = std::max<size_t>(1, 65536 / channels);
    std::vector<float> piece(pieceFrames * channels);
    std::vector<float> mono;
    for (;;) {
        const sf_count_t got = sf_readf_float(sf, piece.data(), static_cast<sf_count_t>(pieceFrames));
        if (got <= 0)
            break;
        for (size_t i = 0; i < static_cast<size_t>(got); ++i) {
            float sum = 0;
            for (size_t c = 0; c < channels; ++c)
                sum += piece[i * channels + c];
            // The mixdown is a plain mean, so two channels in opposite phase cancel to 0.
            mono.push_back(sum / static_cast<float>(channels));
        }
        // Checked after every piece, so a sound whose header understates its length holds at most
        // one piece past the limit before it is refused.
        if (FramesAt(mono.size(), from, rate) > mostFrames)
            throw TooLong("more than " + std::to_string(mostFrames / rate), mostFrames, rate);
    }
    // The whole mono sound is converted in one pass, after all the pieces are in.
    if (static_cast<uint32_t>(info.samplerate) != rate)
        mono = Resample(mono, info.samplerate, rate);
    // The converter may give a frame or so more than FramesAt predicted, so the limit is checked
    // again on what it made.
    if (mono.size() > mostFrames)
        throw TooLong("more than " + std::to_string(mostFrames / rate), mostFrames, rate);
    std::vector<int16_t> out(mono.size());
    std::transform(mono.begin(), mono.end(), out.begin(), ToInt16);
    return out;
}

std::vector<float> Resample(std::span<const float> samples, double from, double to)
{
    if (samples.empty())
        return {};
    // Room for the expected count plus 16 frames for the converter's rounding; 1000 samples from
    // 22050 Hz to 44100 Hz, for example, get 2016.
    std::vector<float> out(static_cast<size_t>(std::ceil(static_cast<double>(samples.size()) * to / from)) + 16);
    size_t used = 0, made = 0;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_error_t error = soxr_oneshot(
        from, to, 1, samples.data(), samples.size(), &used, out.data(), out.size(), &made, nullptr, &quality, nullptr);
    if (error)
        throw Error(std::string("The rate conversion failed: ") + error);
    // Only the frames the converter made are kept.
    out.resize(made);
    return out;
}

std::vector<uint8_t> WavFile16Mono(std::span<const int16_t> samples, uint32_t rate)
{
    constexpr size_t kHeader = 44;
    // Two bytes a sample; the WAV size fields hold 32 bits.
    const auto data = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> out(kHeader + data, 0);
    uint8_t* p = out.data();
    std::memcpy(p, "RIFF", 4);
    // The RIFF size counts everything after its own first 8 bytes: 36 plus the data.
    StoreLE32(p + 4, static_cast<uint32_t>(kHeader - 8 + data));
    std::memcpy(p + 8, "WAVEfmt ", 8);
    StoreLE32(p + 16, 16);
    StoreLE16(p + 20, 1); // PCM
    StoreLE16(p + 22, 1); // one channel
    StoreLE32(p + 24, rate);
    // The byte rate and block alignment for one 16-bit channel: 2 bytes a frame.
    StoreLE32(p + 28, rate * 2);
    StoreLE16(p + 32, 2);
    StoreLE16(p + 34, 16);
    std::memcpy(p + 36, "data", 4);
    StoreLE32(p + 40, data);
    for (size_t i = 0; i < samples.size(); ++i)
        StoreLE16(p + kHeader + 2 * i, static_cast<uint16_t>(samples[i]));
    return out;
}

} // namespace vu2
