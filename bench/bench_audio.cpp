// The audio layer on SDL's dummy driver (silent, real time):
//  - PlayToFirstFrame: from BASS_ChannelPlay to the first frames handed to
//    SDL (the stream's position moves only when the callback has mixed it);
//  - CpuWhilePlaying: process CPU time over wall time while an MP3 plays and
//    the spectrum is read every 30 ms as the visualiser does, in per cent of
//    one core; CpuIdle is the same with the device open and nothing playing.
#include "audio/AudioLibrary.h"
#include "tests/support/AudioClips.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

using namespace vu2::audio;

namespace {

double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

bool StartLibrary()
{
    static const bool started = [] {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        return BASS_Init(-1, 44100, 0, nullptr, nullptr) != 0;
    }();
    return started;
}

const std::vector<uint8_t>& Clip()
{
    static const std::vector<uint8_t> mp3 = vu2::test::MakeMp3(20.0, 440, 44100, 2);
    return mp3;
}

void PlayToFirstFrame(benchmark::State& state)
{
    if (!StartLibrary()) {
        state.SkipWithError("no audio device");
        return;
    }
    const auto& mp3 = Clip();
    double worst = 0;
    for (auto _ : state) {
        const Handle h = BASS_StreamCreateFile(1, mp3.data(), 0, mp3.size(), kSampleFloat);
        // Start at a random point of the device's cycle, as a user would.
        std::this_thread::sleep_for(std::chrono::microseconds(rand() % 23000));
        const auto start = std::chrono::steady_clock::now();
        BASS_ChannelPlay(h, 1);
        while (BASS_ChannelGetPosition(h, kPosByte) == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, elapsed);
        state.SetIterationTime(elapsed);
        BASS_StreamFree(h);
    }
    state.counters["worst_ms"] = worst * 1000;
}
BENCHMARK(PlayToFirstFrame)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

void MeasureCpu(benchmark::State& state, bool play)
{
    if (!StartLibrary()) {
        state.SkipWithError("no audio device");
        return;
    }
    const auto& mp3 = Clip();
    for (auto _ : state) {
        const Handle h = BASS_StreamCreateFile(1, mp3.data(), 0, mp3.size(), kSampleFloat);
        if (play)
            BASS_ChannelPlay(h, 1);
        const double cpu0 = CpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        float fft[256];
        for (int frame = 0; frame < 100; ++frame) { // 3 s of 30 ms frames
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            if (play) {
                BASS_ChannelGetData(h, fft, kDataFft512);
                BASS_ChannelGetLevel(h);
                benchmark::DoNotOptimize(fft);
            }
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        state.SetIterationTime(wall);
        state.counters["cpu_percent_of_core"] = 100.0 * (CpuSeconds() - cpu0) / wall;
        BASS_StreamFree(h);
    }
}

void CpuWhilePlaying(benchmark::State& state)
{
    MeasureCpu(state, true);
}
BENCHMARK(CpuWhilePlaying)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void CpuIdle(benchmark::State& state)
{
    MeasureCpu(state, false);
}
BENCHMARK(CpuIdle)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
