#pragma once
// Stands in for the player: the status and FFT data a visualiser sees.
#include "audio/vis/spectrum_vis.h"

#include <QFrame>

#include <algorithm>
#include <array>
#include <memory>

namespace vu2::audio::testing {

struct FakeSource : VisSource {
    int status = 1;
    bool hasData = true;
    std::array<float, 256> fft{};
    int fftCalls = 0;

    int Status() override { return status; }
    bool GetFft(float (&bins)[256]) override
    {
        ++fftCalls;
        // Junk where a failed read leaves the buffer alone.
        std::fill(std::begin(bins), std::end(bins), hasData ? 0.0f : 123.0f);
        if (hasData)
            std::copy(fft.begin(), fft.end(), bins);
        return hasData;
    }
};

// The heights and levels, which the window never sees, opened up.
struct SpectrumProbe : TSpectrum {
    using TSpectrum::FFTFallOff;
    using TSpectrum::FFTPeacks;
    using TSpectrum::PickData2;
    using TSpectrum::TSpectrum;
};

struct SizedFrame : QFrame {
    SizedFrame(int width, int height) { resize(width, height); }
};

// The Sound page's panel and its visualiser with the window's settings.
struct SoundPanel {
    SizedFrame panel;
    SpectrumProbe spectrum;
    FakeSource* source = nullptr;

    explicit SoundPanel(int width = 323, int height = 190)
        : panel(width, height)
        , spectrum(nullptr, &panel, 30)
    {
        auto fake = std::make_unique<FakeSource>();
        source = fake.get();
        spectrum.SetSource(std::move(fake));
        spectrum.LineFall = 13.0f;
        spectrum.LineWidth = 6;
        spectrum.LineCount = 61;
        spectrum.mnog = 2.0f;
        spectrum.DrawType = 1;
    }

    void Frame() { spectrum.TimerTick(); }
    void Loud() { source->fft.fill(1.0f); }
    void Silent() { source->fft.fill(0.0f); }
};

} // namespace vu2::audio::testing
