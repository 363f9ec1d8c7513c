#pragma once
// The spectrum analyser of the Sound page: one bar per frequency band, cut from
// a gradient picture prepared once per start, with a slowly sinking peak marker
// above each bar.
#include "audio/vis/bass_simple_vis.h"

#include <array>

class QPainter;

namespace vu2::audio {

// Starting reference level of each FFT bin (bin 0 the lowest frequency), taken
// times mnogMatrix at every start; a bin as loud as its reference is drawn at
// mnog times the full height (capped at the full height).
extern const std::array<float, 256> SpectrumProfile;

// Fills the rectangle (x1, y1)-(x2, y2), right and bottom edges excluded, with
// a two-colour gradient: colour1 on the first row (column, when not vertical)
// and colour2 on the last, interpolated on 16-bit components (c * 257).
void FillGradient(
    QPainter& dc, int x1, int y1, const QColor& colour1, int x2, int y2, const QColor& colour2, bool vertical);

class TSpectrum : public TBassSimpleVis {
public:
    TSpectrum(TBassSimple* bassObj, QWidget* PaintBox, int milisecond);

    void DrawFrame() override;
    void InitDefaults() override;
    // Prepares the gradient picture for the panel's size.
    void Resized() override;
    // Prepares the gradient and resets the references, then starts the timer.
    void StartDraw() override;
    // One frame into the frame buffer, the bars drawn from (X, Y + height)
    // upwards, then the whole buffer copied to Target at (0, 0).
    virtual void DrawSpectrum(QPaintDevice* Target, int X, int Y);

    QImage BitmapSpectrum;
    float mnog = 1.0f;
    float mnogMatrix = 0.8f;
    int LineCount = 50; // brought into 3..255 at every frame
    int LineWidth = 3;
    bool PeakShow = true;
    float PeakFall = 0.7f;
    float LineFall = 3.0f;
    QColor PeakColor;
    QColor PenColor2;
    float PenCenter = 0.8f;

protected:
    // Heights in pixels of each band's peak marker and bar.
    float FFTPeacks[256] = {};
    float FFTFallOff[256] = {};
    // This frame's magnitudes, then the bins' levels, then the bands' levels.
    float PickData1[256] = {};
    // The loudest magnitude seen in each bin since the last start (times 1.05).
    float PickData2[256] = {};
};

} // namespace vu2::audio
