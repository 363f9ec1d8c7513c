/*
 * Synthesises every sound the sample files carry, with no recorded input. Music is built in
 * StereoMix by adding harmonic notes into two floating-point channels at 44100 Hz, scaling them to
 * 16-bit in one pass, and encoding the result with LAME into MP3 with a tag frame for gapless
 * playback. Effects are mono 22050 Hz signals from Tone, Sweep and NoiseBurst, each shaped by
 * EdgeEnvelope, then clamped and scaled by ToPcm and wrapped by Wav. Noise comes from a local
 * xorshift generator with a fixed seed, so every run yields identical bytes.
 */
#include "tools/SampleSound.h"

#include "base/ByteOrder.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>

namespace samples {

namespace {

constexpr int kMusicRate = 44100;
constexpr int kEffectRate = 22050;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Uses equal temperament around note 69 at 440 Hz, where each semitone multiplies the frequency by
// 2^(1/12). Note 60 gives 440 × 2^(-9/12) ≈ 261.63 Hz and note 81 gives 880 Hz.
double MidiToHz(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// Fixed seed, own generator: the standard distributions differ between libraries
// and the samples must come out the same everywhere.
class Noise {
public:
    double Next()
    {
        // These are xorshift steps on 32 bits. A nonzero state never becomes zero, so the sequence
        // cannot stall.
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        // Dividing by 2^31 maps the state range 0..4294967295 onto 0..2, so the result lies in
        // [-1, 1).
        return static_cast<double>(m_state) / 2147483648.0 - 1.0;
    }

private:
    uint32_t m_state = 0x2545F491u;
};

struct Timbre {
    std::vector<double> Harmonics; // amplitude of partial 1, 2, 3, ...
    double Decay; // per second, of the exponential fade after the attack
};

// Harmonic amplitudes are summed without normalising, so richer timbres peak higher; Interleaved
// rescales the whole mix afterwards. kReed has nonzero partials only at 1, 3, 5 and 7.
const Timbre kPluck{{1.0, 0.5, 0.25, 0.12}, 3.0};
const Timbre kOrgan{{1.0, 0.6, 0.0, 0.3}, 0.3};
const Timbre kReed{{1.0, 0.0, 0.33, 0.0, 0.2, 0.0, 0.14}, 1.2};

class StereoMix {
public:
    // Buffers are sized once, at seconds × 44100 frames per channel. Notes that reach past the end
    // are cut off; the buffers never grow.
    explicit StereoMix(double seconds)
        : m_left(static_cast<size_t>(seconds * kMusicRate))
        , m_right(m_left.size())
    {
    }

    // pan: -1 left .. +1 right
    void Note(double start, double length, int midi, double amp, double pan, const Timbre& t)
    {
        const double hz = MidiToHz(midi);
        const size_t first = static_cast<size_t>(start * kMusicRate);
        const size_t count = static_cast<size_t>(length * kMusicRate);
        // Equal-power panning keeps gl² + gr² = amp² for every pan. Pan 0 gives each side amp ×
        // 0.707, and pan -1 puts all of amp on the left.
        const double gl = amp * std::sqrt((1.0 - pan) / 2.0), gr = amp * std::sqrt((1.0 + pan) / 2.0);
        // The second bound cuts notes that run past the buffer. In track 1 the last pluck starts
        // at 3.875 s and lasts 0.3 s, but only 0.125 s of it fits the 4 s mix.
        for (size_t n = 0; n < count && first + n < m_left.size(); ++n) {
            const double time = static_cast<double>(n) / kMusicRate;
            const double left = length - time;
            // A linear 10 ms attack is multiplied by an exponential decay. With kPluck's 3.0 per
            // second, the level has fallen to e^-0.9 ≈ 0.41 after 0.3 s.
            double env = std::min(1.0, time / 0.01) * std::exp(-t.Decay * time);
            // The last 30 ms ramp linearly to zero so a note ends without a click. A note shorter
            // than 30 ms is attenuated from its first sample.
            if (left < 0.03)
                env *= left / 0.03;
            double v = 0;
            for (size_t h = 0; h < t.Harmonics.size(); ++h)
                v += t.Harmonics[h] * std::sin(kTwoPi * hz * static_cast<double>(h + 1) * time);
            // Samples are added rather than assigned, so overlapping notes mix together.
            m_left[first + n] += v * env * gl;
            m_right[first + n] += v * env * gr;
        }
    }

    // Interleaved 16-bit samples, scaled so the loudest peak sits at 80 % of full scale.
    std::vector<int16_t> Interleaved() const
    {
        // Starting at a tiny positive value keeps the division below finite when the mix is
        // silent.
        double peak = 1e-9;
        for (size_t i = 0; i < m_left.size(); ++i)
            peak = std::max({peak, std::abs(m_left[i]), std::abs(m_right[i])});
        // One scale serves both channels, which keeps the stereo balance. The loudest sample on
        // either side maps to 26214 (0.8 × 32767, rounded).
        const double scale = 0.8 * 32767.0 / peak;
        std::vector<int16_t> out;
        out.reserve(m_left.size() * 2);
        for (size_t i = 0; i < m_left.size(); ++i) {
            out.push_back(static_cast<int16_t>(std::lround(m_left[i] * scale)));
            out.push_back(static_cast<int16_t>(std::lround(m_right[i] * scale)));
        }
        return out;
    }

private:
    std::vector<double> m_left, m_right;
};

Bytes EncodeMp3(std::vector<int16_t> interleaved, int kbps)
{
    // lame_close releases the encoder context on every path, including the throws below.
    std::unique_ptr<lame_global_flags, int (*)(lame_global_flags*)> gf(lame_init(), lame_close);
    if (!gf)
        throw std::runtime_error("the MP3 encoder could not start");
    lame_set_in_samplerate(gf.get(), kMusicRate);
    lame_set_out_samplerate(gf.get(), kMusicRate);
    lame_set_num_channels(gf.get(), 2);
    lame_set_mode(gf.get(), JOINT_STEREO);
    lame_set_brate(gf.get(), kbps);
    lame_set_quality(gf.get(), 5);
    // The tag frame tells decoders the encoder delay and padding, so the tracks play gaplessly.
    lame_set_bWriteVbrTag(gf.get(), 1);
    // No ID3 tag is added, so the stream begins with the space LAME reserves for the tag frame.
    lame_set_write_id3tag_automatic(gf.get(), 0);
    if (lame_init_params(gf.get()) < 0)
        throw std::runtime_error("the MP3 encoder refused its settings");

    // The vector holds left/right pairs, so frames are half the samples: track 0's 2 s is 176400
    // samples, or 88200 frames.
    const int frames = static_cast<int>(interleaved.size() / 2);
    // Room is 5/4 of the frame count plus 14400 bytes. For 88200 frames that is 124650 bytes,
    // trimmed to the real size after the flush.
    Bytes out(static_cast<size_t>(frames) * 5 / 4 + 7200 * 2);
    const int written = lame_encode_buffer_interleaved(
        gf.get(), interleaved.data(), frames, out.data(), static_cast<int>(out.size()));
    if (written < 0)
        throw std::runtime_error("MP3 encoding failed (" + std::to_string(written) + ")");
    // The flush appends the frames still buffered in the encoder directly after the encoded data,
    // into the remaining space.
    const int flushed = lame_encode_flush(gf.get(), out.data() + written, static_cast<int>(out.size()) - written);
    if (flushed < 0)
        throw std::runtime_error("MP3 encoding failed at the end (" + std::to_string(flushed) + ")");
    out.resize(static_cast<size_t>(written + flushed));

    uint8_t tag[2880];
    // Once encoding has finished, LAME builds the tag frame with the final counts, and it
    // overwrites the reserved space at the start. The checks skip the copy if the frame would not
    // fit.
    const size_t tagSize = lame_get_lametag_frame(gf.get(), tag, sizeof tag);
    if (tagSize > 0 && tagSize <= sizeof tag && tagSize <= out.size())
        std::copy(tag, tag + tagSize, out.begin());
    return out;
}

std::vector<int16_t> ToPcm(const std::vector<double>& signal)
{
    std::vector<int16_t> out;
    out.reserve(signal.size());
    for (double v : signal)
        out.push_back(static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 0.8 * 32767.0)));
    return out;
}

// Attack of 5 ms and a fade over the last 20 ms, so effects start and end without a click.
double EdgeEnvelope(size_t n, size_t count)
{
    // At n = 0 the envelope is 0, and the attack reaches 1 after about 110 samples. The final
    // sample gets (1/22050)/0.02 ≈ 0.002 rather than exactly zero.
    const double t = static_cast<double>(n) / kEffectRate;
    const double left = static_cast<double>(count - n) / kEffectRate;
    return std::min({1.0, t / 0.005, left / 0.02});
}

std::vector<double> Tone(double seconds, std::initializer_list<double> hz, double decay)
{
    // The sample count truncates, so 0.25 s gives 5512 samples.
    const size_t count = static_cast<size_t>(seconds * kEffectRate);
    std::vector<double> s(count);
    for (size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / kEffectRate;
        double v = 0;
        for (double f : hz)
            v += std::sin(kTwoPi * f * t);
        // Dividing by the number of frequencies keeps the sum of sines within [-1, 1], so ToPcm's
        // clamp never cuts the four-note chord.
        s[n] = v / static_cast<double>(hz.size()) * std::exp(-decay * t) * EdgeEnvelope(n, count);
    }
    return s;
}

std::vector<double> Sweep(double seconds, double fromHz, double toHz)
{
    const size_t count = static_cast<size_t>(seconds * kEffectRate);
    std::vector<double> s(count);
    double phase = 0;
    for (size_t n = 0; n < count; ++n) {
        const double k = static_cast<double>(n) / static_cast<double>(count);
        // Phase is accumulated from the instantaneous frequency fromHz × (toHz/fromHz)^k, which
        // gives an exponential glide. For Sweep(0.5, 300, 3000), the frequency at halfway is 300 ×
        // √10 ≈ 949 Hz. A ratio below 1 makes the sweep fall.
        phase += kTwoPi * (fromHz * std::pow(toHz / fromHz, k)) / kEffectRate;
        s[n] = std::sin(phase) * EdgeEnvelope(n, count);
    }
    return s;
}

std::vector<double> NoiseBurst(double seconds)
{
    const size_t count = static_cast<size_t>(seconds * kEffectRate);
    std::vector<double> s(count);
    // Each call creates a fresh generator, so bursts of equal length are identical.
    Noise noise;
    double low = 0;
    for (size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / kEffectRate;
        low += 0.35 * (noise.Next() - low); // a little darker than white noise
        // The decay of 7 per second leaves e^-3.15 ≈ 0.04 of the level at the end of a 0.45 s
        // burst. Any values over 1 are left to ToPcm's clamp.
        s[n] = 1.6 * low * std::exp(-7.0 * t) * EdgeEnvelope(n, count);
    }
    return s;
}

std::vector<double> Chime()
{
    // Two tones of 3969 and 6615 samples are joined end to end. Each has its own edge envelope, so
    // the join at 0.18 s has no step.
    std::vector<double> s = Tone(0.18, {660.0}, 2.0);
    const std::vector<double> second = Tone(0.3, {990.0}, 5.0);
    s.insert(s.end(), second.begin(), second.end());
    return s;
}

} // namespace

Bytes Wav(const std::vector<int16_t>& samples, int rate, int channels)
{
    const uint32_t dataSize = static_cast<uint32_t>(samples.size() * 2);
    Bytes out;
    out.reserve(44 + dataSize);
    auto text = [&](const char* four) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(four[i]));
    };
    auto u32 = [&](uint32_t v) { vu2::AppendLE32(out, v); };
    auto u16 = [&](uint16_t v) { vu2::AppendLE16(out, v); };
    text("RIFF");
    // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus the data. A
    // 5512-sample mono effect therefore gives 36 + 11024.
    u32(36 + dataSize);
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(1); // PCM
    u16(static_cast<uint16_t>(channels));
    u32(static_cast<uint32_t>(rate));
    // For mono at 22050 Hz this gives a byte rate of 44100 and a block align of 2.
    u32(static_cast<uint32_t>(rate * channels * 2));
    u16(static_cast<uint16_t>(channels * 2));
    u16(16);
    text("data");
    u32(dataSize);
    for (int16_t v : samples)
        u16(static_cast<uint16_t>(v));
    return out;
}

Bytes MusicTrack(int which)
{
    switch (which) {
    case 0: {
        StereoMix mix(2.0);
        // The three notes sound together, panned by their distance from 64: note 60 at -0.67, 64
        // in the centre, 67 at 0.5.
        for (int note : {60, 64, 67})
            mix.Note(0.0, 2.0, note, 0.3, (note - 64) / 6.0, kOrgan);
        return EncodeMp3(mix.Interleaved(), 96);
    }
    case 1: {
        StereoMix mix(4.0);
        const int up[] = {60, 64, 67, 72, 76, 72, 67, 64};
        for (int step = 0; step < 32; ++step) {
            // After 16 steps (2 s) the arpeggio rises 5 semitones, and the organ bass follows with
            // 48 and then 53.
            const int shift = step < 16 ? 0 : 5; // C major, then F major
            mix.Note(step * 0.125, 0.3, up[step % 8] + shift, 0.35, (step % 2) ? 0.6 : -0.6, kPluck);
        }
        mix.Note(0.0, 2.0, 48, 0.4, 0.0, kOrgan);
        mix.Note(2.0, 2.0, 53, 0.4, 0.0, kOrgan);
        return EncodeMp3(mix.Interleaved(), 128);
    }
    case 2: {
        StereoMix mix(4.0);
        const int chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
        for (int c = 0; c < 4; ++c) {
            for (int k = 0; k < 3; ++k)
                mix.Note(c * 1.0, 1.0, chords[c][k], 0.25, (k - 1) * 0.5, kOrgan);
            mix.Note(c * 1.0, 1.0, chords[c][0] - 12, 0.35, 0.0, kPluck);
        }
        return EncodeMp3(mix.Interleaved(), 128);
    }
    case 3: {
        StereoMix mix(4.0);
        const int melody[] = {72, 74, 76, 77, 79, 79, 81, 79, 77, 76, 74, 76, 72, 71, 72, 72};
        // Sixteen quarter-second notes fill the 4 s exactly, panned right against the bass on the
        // left.
        for (int k = 0; k < 16; ++k)
            mix.Note(k * 0.25, 0.25, melody[k], 0.4, 0.3, kReed);
        const int bass[] = {48, 53, 55, 48};
        for (int k = 0; k < 4; ++k)
            mix.Note(k * 1.0, 1.0, bass[k], 0.45, -0.3, kPluck);
        return EncodeMp3(mix.Interleaved(), 128);
    }
    default:
        throw std::invalid_argument("no such sample track");
    }
}

std::vector<Bytes> SoundEffects()
{
    // The order is part of the result, because make-samples picks effects by index (0, 2 and 3).
    const std::vector<std::vector<double>> sounds = {
        Tone(0.25, {880.0}, 4.0),
        Chime(),
        NoiseBurst(0.45),
        Sweep(0.5, 300.0, 3000.0),
        Sweep(0.5, 2000.0, 200.0),
        Tone(0.6, {261.63, 329.63, 392.0, 523.25}, 5.0),
    };
    std::vector<Bytes> files;
    for (const auto& s : sounds)
        files.push_back(Wav(ToPcm(s), kEffectRate, 1));
    return files;
}

std::vector<std::vector<int16_t>> PlayStationSamples()
{
    // These are raw PCM without a header: 6615, 6615 and 4410 samples.
    return {ToPcm(Tone(0.3, {440.0}, 4.0)), ToPcm(Sweep(0.3, 200.0, 4000.0)), ToPcm(NoiseBurst(0.2))};
}

} // namespace samples
