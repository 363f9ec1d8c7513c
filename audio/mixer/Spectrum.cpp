#include "audio/mixer/Spectrum.h"

#include <fftw3.h>

#include <cmath>
#include <mutex>
#include <numbers>

namespace vu2::audio::detail {

namespace {

// FFTW's planner is not thread-safe, so the plan is made once; its arrays are
// shared too, hence one transform at a time (a few microseconds each).
struct Fft {
    std::mutex mutex;
    float* in = nullptr;
    fftwf_complex* out = nullptr;
    fftwf_plan plan = nullptr;
    float window[kFftSize];

    Fft()
    {
        in = static_cast<float*>(fftwf_malloc(sizeof(float) * kFftSize));
        out = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (kFftBins + 1)));
        plan = fftwf_plan_dft_r2c_1d(static_cast<int>(kFftSize), in, out, FFTW_ESTIMATE);
        for (size_t i = 0; i < kFftSize; ++i)
            window[i]
                = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / kFftSize));
    }
};

Fft& Instance()
{
    static Fft* fft = new Fft; // kept to the end: the visualiser may still ask during exit
    return *fft;
}

} // namespace

void FftMagnitudes(const float* in, float* out)
{
    Fft& fft = Instance();
    std::lock_guard lock(fft.mutex);
    for (size_t i = 0; i < kFftSize; ++i)
        fft.in[i] = in[i] * fft.window[i];
    fftwf_execute(fft.plan);
    constexpr float kScale = 2.0f / kFftSize;
    for (size_t k = 0; k < kFftBins; ++k)
        out[k] = std::hypot(fft.out[k][0], fft.out[k][1]) * kScale;
}

} // namespace vu2::audio::detail
