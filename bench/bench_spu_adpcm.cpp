// The PlayStation ADPCM codec on one core: the signal-to-noise ratio of
// decode(encode(x)) against x, and speed in times real time, for speech
// (espeak-ng's, made at start; skipped with a message when it is missing),
// a sine sweep and white noise, each 22,050 Hz mono.
//  - Encode/<signal>/paths:0 is the exhaustive per-block search (5 filters x
//    13 shifts, rounded); the others are EncodeAdpcm with that AdpcmSearch:
//    paths carried across block boundaries, candidates searched value by
//    value with `width` choices through the block (the default is 2, 3, 8).
//  - Decode/<signal> decodes what the default encoder made.
// Counters: snr_db, and x_realtime (seconds of sound per second of work).
#include "sound/SpuAdpcm.h"
#include "sound/WavAudio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 22050;

std::vector<int16_t> Speech()
{
    static const std::vector<int16_t> speech = [] {
        const std::string path = (std::filesystem::temp_directory_path() / "vu2-bench-speech.wav").string();
        const std::string command = "espeak-ng -w '" + path
            + "' 'The quick brown fox jumps over the lazy dog. Vortani waits beyond the northern gate, where "
              "the river turns to stone and the old songs are sung at dusk.' 2>/dev/null";
        if (std::system(command.c_str()) != 0)
            return std::vector<int16_t>{};
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::filesystem::remove(path);
        return vu2::ReadSoundAsMono(bytes, static_cast<uint32_t>(kRate));
    }();
    return speech;
}

std::vector<int16_t> Sweep()
{
    // 50 Hz to 10 kHz, exponentially, over 5 seconds at -3 dB.
    std::vector<int16_t> out(static_cast<size_t>(5 * kRate));
    const double f0 = 50, f1 = 10000, t1 = 5;
    const double k = std::log(f1 / f0) / t1;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double phase = 2 * std::numbers::pi * f0 * (std::exp(k * t) - 1) / k;
        out[i] = static_cast<int16_t>(std::lround(23000 * std::sin(phase)));
    }
    return out;
}

std::vector<int16_t> Noise()
{
    std::mt19937 random(7);
    std::normal_distribution<double> normal(0, 6000);
    std::vector<int16_t> out(static_cast<size_t>(5 * kRate));
    for (auto& s : out)
        s = static_cast<int16_t>(std::clamp(std::lround(normal(random)), -32768L, 32767L));
    return out;
}

const std::vector<int16_t>& Signal(int which)
{
    static const std::vector<int16_t> signals[] = {Speech(), Sweep(), Noise()};
    return signals[which];
}

const char* const kNames[] = {"speech", "sweep", "noise"};

double Snr(const std::vector<int16_t>& x, const std::vector<int16_t>& y)
{
    double signal = 0, noise = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double d = (i < y.size() ? y[i] : 0) - x[i];
        signal += static_cast<double>(x[i]) * x[i];
        noise += d * d;
    }
    return noise == 0 ? 999 : 10 * std::log10(signal / noise);
}

void Encode(benchmark::State& state, int which)
{
    const std::vector<int16_t>& x = Signal(which);
    if (x.empty()) {
        state.SkipWithError("espeak-ng is not installed: no speech to encode");
        return;
    }
    const vu2::AdpcmSearch search{
        static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2))};
    std::vector<uint8_t> blocks;
    for (auto _ : state) {
        blocks = search.Paths == 0 ? vu2::EncodeAdpcmPerBlock(x) : vu2::EncodeAdpcm(x, {}, search);
        benchmark::DoNotOptimize(blocks.data());
    }
    state.counters["snr_db"] = Snr(x, vu2::DecodeAdpcm(blocks));
    state.counters["x_realtime"]
        = benchmark::Counter(static_cast<double>(x.size()) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

void Decode(benchmark::State& state, int which)
{
    const std::vector<int16_t>& x = Signal(which);
    if (x.empty()) {
        state.SkipWithError("espeak-ng is not installed: no speech to decode");
        return;
    }
    const std::vector<uint8_t> blocks = vu2::EncodeAdpcm(x);
    for (auto _ : state)
        benchmark::DoNotOptimize(vu2::DecodeAdpcm(blocks).data());
    state.counters["x_realtime"]
        = benchmark::Counter(static_cast<double>(x.size()) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

const bool kRegistered = [] {
    for (int which = 0; which < 3; ++which) {
        benchmark::RegisterBenchmark((std::string("Encode/") + kNames[which]).c_str(), Encode, which)
            ->ArgNames({"paths", "candidates", "width"})
            ->Args({0, 0, 0})
            ->Args({1, 0, 0})
            ->Args({1, 2, 4})
            ->Args({1, 3, 4})
            ->Args({1, 3, 8})
            ->Args({2, 3, 8})
            ->Args({2, 6, 16})
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Decode/") + kNames[which]).c_str(), Decode, which)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
