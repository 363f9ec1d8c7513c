/*
 * Draws a bar spectrum. Each tick takes 256 FFT magnitudes and scales each bin against a reference
 * level of its own. StartDraw sets these references to SpectrumProfile times mnogMatrix, and
 * during drawing they only rise. The bins are then folded into LineCount bands, and bars and peak
 * markers fall by fixed steps per tick. Bars are cut from BitmapSpectrum, a gradient picture
 * rebuilt by Resized, so each bar shows the colours behind it. The per-band heights in FFTPeacks
 * and FFTFallOff carry over from frame to frame.
 */
#include "audio/vis/spectrum_vis.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vu2::audio {

namespace {

int RoundEven(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

QColor Wide(const QColor& colour)
{
    // 8-bit components widened as c * 257, so 255 becomes 65535. Opaque: a
    // transparent stop would let the fill vanish, where the platform's gradient
    // fill ignored the vertices' alpha.
    return QColor::fromRgba64(static_cast<quint16>(colour.red() * 257), static_cast<quint16>(colour.green() * 257),
        static_cast<quint16>(colour.blue() * 257), 65535);
}

} // namespace

// Bins 0-15, 32, 64, 128, 192, 224, 240 and 255 are the fixed points; the bins
// between follow the same uneven fall from the low end to the high end.
const std::array<float, 256> SpectrumProfile = {
    0.388757f, 0.9296451f, 0.6818324f, 0.5890286f, 0.5175747f, 0.4856205f, 0.322307f, 0.3944266f, // 0
    0.3922172f, 0.1862192f, 0.2404768f, 0.1812944f, 0.2361309f, 0.1526418f, 0.1764436f, 0.1465138f, // 8
    0.1610695f, 0.1691272f, 0.1618043f, 0.2140438f, 0.1695398f, 0.1933735f, 0.205f, 0.1962311f, // 16
    0.2305232f, 0.2185689f, 0.2257784f, 0.2834157f, 0.2132584f, 0.2565632f, 0.2501724f, 0.241889f, // 24
    0.2651314f, 0.2489257f, 0.2451605f, 0.2565987f, 0.2058364f, 0.2353116f, 0.1950555f, 0.1623243f, // 32
    0.2032216f, 0.1494683f, 0.1787509f, 0.181317f, 0.1463676f, 0.1643515f, 0.1386641f, 0.1333505f, // 40
    0.1302f, 0.1212443f, 0.126251f, 0.1234664f, 0.1107718f, 0.132914f, 0.1006004f, 0.103134f, // 48
    0.1073972f, 0.07744881f, 0.1045896f, 0.09259615f, 0.08903105f, 0.09953529f, 0.08290235f, 0.0843305f, // 56
    0.0809397f, 0.07888576f, 0.08166931f, 0.07758835f, 0.07931046f, 0.0865043f, 0.07477199f, 0.08517304f, // 64
    0.07777384f, 0.06741185f, 0.08323813f, 0.06572278f, 0.07803205f, 0.08673566f, 0.06954381f, 0.09028554f, // 72
    0.07311409f, 0.06714117f, 0.08077792f, 0.05921345f, 0.07686358f, 0.07803919f, 0.06868848f, 0.0857987f, // 80
    0.07009202f, 0.07128536f, 0.07491206f, 0.06399996f, 0.07313398f, 0.07077475f, 0.06996768f, 0.07207792f, // 88
    0.0702f, 0.07031947f, 0.07034312f, 0.0650053f, 0.07110702f, 0.0655424f, 0.06684866f, 0.07669377f, // 96
    0.06384854f, 0.07471972f, 0.06912817f, 0.05696753f, 0.07237461f, 0.05591189f, 0.06499368f, 0.07515121f, // 104
    0.05950001f, 0.07794298f, 0.06556323f, 0.05845022f, 0.07042379f, 0.05240914f, 0.06450799f, 0.06702002f, // 112
    0.0591722f, 0.07221148f, 0.06226757f, 0.06209154f, 0.06483832f, 0.05819997f, 0.06246069f, 0.06164648f, // 120
    0.0615014f, 0.06213768f, 0.05953954f, 0.06049835f, 0.06079696f, 0.05245214f, 0.05966517f, 0.05340653f, // 128
    0.05311565f, 0.06381445f, 0.05134754f, 0.06071859f, 0.05723946f, 0.044847f, 0.05746233f, 0.04374524f, // 136
    0.04862131f, 0.0577077f, 0.04518955f, 0.05856514f, 0.05108039f, 0.04443588f, 0.05271819f, 0.04023668f, // 144
    0.04634295f, 0.04841218f, 0.04299165f, 0.05008573f, 0.04512461f, 0.04426641f, 0.04513434f, 0.04267147f, // 152
    0.0431f, 0.04224897f, 0.04054014f, 0.04325839f, 0.0394744f, 0.04032954f, 0.04120785f, 0.03318578f, // 160
    0.03877112f, 0.03401447f, 0.03247408f, 0.04076185f, 0.03203986f, 0.03789252f, 0.03672108f, 0.02770921f, // 168
    0.03533103f, 0.02691475f, 0.02828545f, 0.03408264f, 0.02664476f, 0.03369673f, 0.03048591f, 0.02622141f, // 176
    0.03034069f, 0.02406972f, 0.02602037f, 0.02700461f, 0.02437894f, 0.0267397f, 0.02498854f, 0.02435544f, // 184
    0.0239688f, 0.02257816f, 0.02298002f, 0.0223537f, 0.01962931f, 0.02497162f, 0.02058512f, 0.02160073f, // 192
    0.02333034f, 0.01634264f, 0.02039089f, 0.01778581f, 0.01668865f, 0.01986363f, 0.01727934f, 0.01782262f, // 200
    0.0171f, 0.01624653f, 0.01699354f, 0.01480885f, 0.0142887f, 0.01669809f, 0.01308746f, 0.01663631f, // 208
    0.01556954f, 0.01267444f, 0.01543254f, 0.01147581f, 0.01229024f, 0.01305412f, 0.01157353f, 0.01246723f, // 216
    0.0117938f, 0.0111437f, 0.01135894f, 0.009154734f, 0.009526082f, 0.009102908f, 0.007222274f, 0.009581561f, // 224
    0.007660592f, 0.007666052f, 0.008232148f, 0.005825971f, 0.006613474f, 0.005854113f, 0.005370326f, 0.0056168f, // 232
    0.0051894f, 0.004488052f, 0.00401467f, 0.002573295f, 0.00231f, 0.001595122f, 0.001102125f, 0.001027819f, // 240
    0.000712f, 0.0005851734f, 0.0004562544f, 0.0002912352f, 0.0002346f, 0.0002411736f, 0.0002463528f, 0.0002506f, // 248
};

// Fills the box from (x1, y1) up to, but not including, (x2, y2), so x1 = 0 and x2 = 10 cover ten
// columns. A box with no area draws nothing. A box one step long is filled with colour1 alone,
// since a gradient would have no length.
void FillGradient(
    QPainter& dc, int x1, int y1, const QColor& colour1, int x2, int y2, const QColor& colour2, bool vertical)
{
    const QRect rect = QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)).normalized();
    if (rect.isEmpty())
        return;
    const int steps = vertical ? rect.height() : rect.width();
    if (steps == 1) {
        dc.fillRect(rect, colour1);
        return;
    }
    // From the centre of the first row to the centre of the last, so that those
    // rows get the two colours themselves.
    QLinearGradient gradient = vertical ? QLinearGradient(0, rect.top() + 0.5, 0, rect.bottom() + 0.5)
                                        : QLinearGradient(rect.left() + 0.5, 0, rect.right() + 0.5, 0);
    gradient.setColorAt(0, Wide(colour1));
    gradient.setColorAt(1, Wide(colour2));
    dc.fillRect(rect, gradient);
}

TSpectrum::TSpectrum(TBassSimple* m_bassObj, QWidget* PaintBox, int milisecond)
    : TBassSimpleVis(m_bassObj, PaintBox, milisecond)
{
    // The Resized call inside InitDefaults also builds BitmapSpectrum at the panel's size.
    InitDefaults();
}

void TSpectrum::InitDefaults()
{
    PeakColor = QColor(0x96, 0x96, 0x96);
    PenColor = QColor(0x18, 0x84, 0x08);
    PenColor2 = QColor(0xFF, 0, 0);
    PenCenter = 0.8f;
    DrawType = 1;
    LineCount = 50;
    PeakFall = 0.7f;
    LineFall = 3.0f;
    LineWidth = 3;
    PeakShow = true;
    mnog = 1.0f;
    mnogMatrix = 0.8f;
    DrawX = 2;
    DrawY = 0;
    // Resized runs only after PenColor and PenColor2 are set, because it builds the gradient from
    // them. PickData2 starts as the profile itself, without mnogMatrix, until StartDraw scales it.
    Resized();
    std::fill(std::begin(FFTPeacks), std::end(FFTPeacks), 0.0f);
    std::fill(std::begin(FFTFallOff), std::end(FFTFallOff), 0.0f);
    std::copy(SpectrumProfile.begin(), SpectrumProfile.end(), PickData2);
}

// Takes the panel's size, or VisBuff's size when there is no panel. The gradient runs from
// PenColor2 at the top to PenColor at PenCenter of the height, and the PenColor fill shows below
// that. For example, height 100 with PenCenter 0.8 puts the gradient over rows 0 to 79.
void TSpectrum::Resized()
{
    const QSize size = paintBox ? paintBox->size() : VisBuff.size();
    BitmapSpectrum = QImage(size, QImage::Format_RGB32);
    BitmapSpectrum.fill(PenColor);
    QPainter painter(&BitmapSpectrum);
    FillGradient(painter, 0, 0, PenColor2, size.width(), RoundEven(size.height() * double(PenCenter)), PenColor, true);
}

// Rebuilds the gradient and resets each bin's reference before the timer starts, so levels raised
// while playing earlier audio are dropped.
void TSpectrum::StartDraw()
{
    Resized();
    for (size_t i = 0; i < SpectrumProfile.size(); ++i)
        PickData2[i] = mnogMatrix * SpectrumProfile[i];
    TBassSimpleVis::StartDraw();
}

void TSpectrum::DrawFrame()
{
    DrawSpectrum(paintBox.data(), DrawX, DrawY);
}

void TSpectrum::DrawSpectrum(QPaintDevice* Target, int X, int Y)
{
    const int H = VisBuff.height();
    if (FrmClear)
        PaintBackground();

    // A missing spectrum counts as silence, so bars and peaks fall instead of freezing in place.
    if (!Source().GetFft(PickData1))
        std::fill(std::begin(PickData1), std::end(PickData1), 0.0f);

    for (int i = 0; i < 256; ++i) {
        const float a = std::fabs(PickData1[i]);
        // A bin louder than its reference raises that reference to 5% above the bin's magnitude.
        // For example, reference 0.1 and magnitude 0.2 set the reference to 0.21, giving a level
        // of 0.952 with mnog at 1. Levels are capped at 1.
        if (a > PickData2[i])
            PickData2[i] = a * 1.05f;
        const float level = a / PickData2[i] * mnog;
        PickData1[i] = level <= 1.0f ? level : 1.0f; // NaN (a silent bin with no reference) too
    }

    // The clamped count is stored back into LineCount. With 50 bands the step is 5, so band b
    // takes the maximum of bins 5b to 5b + 5, and band 49 ends at bin 250.
    LineCount = std::clamp(LineCount, 3, 255);
    const int step = 256 / LineCount;

    // Neighbouring bands share their edge bin. A range that would reach bin 256
    // (step * LineCount == 256) stops at 255. Band b is written to slot b, which
    // no later band reads.
    for (int b = 0; b < LineCount; ++b) {
        float m = 0.0f;
        const int last = std::min(step * b + step, 255);
        for (int j = step * b; j <= last; ++j)
            m = std::max(m, PickData1[j]);
        PickData1[b] = m;
    }

    QPainter painter(&VisBuff);
    const QRect picture = BitmapSpectrum.rect();
    // The bar shows the part of the gradient that lies behind it.
    const auto copyBar = [&](const QRect& rect) {
        // Clipping to the picture keeps a bar from reading outside BitmapSpectrum. The source and
        // target rectangles are the same, so a bar at column x shows the gradient's column x.
        const QRect r = rect.intersected(picture);
        if (!r.isEmpty())
            painter.drawImage(r.topLeft(), BitmapSpectrum, r);
    };

    for (int b = 0; b < LineCount; ++b) {
        // Heights are in pixels: a level of 0.5 on a 100-pixel buffer gives 50. A higher value
        // lifts bar and peak at once. Otherwise, each tick the peak drops by PeakFall and the bar
        // by LineFall, both floored at 0; with the defaults that is 0.7 and 3 pixels.
        const float v = static_cast<float>(RoundEven(double(H) * PickData1[b]));
        FFTPeacks[b] = v >= FFTPeacks[b] ? v : FFTPeacks[b] - PeakFall;
        FFTFallOff[b] = v >= FFTFallOff[b] ? v : FFTFallOff[b] - LineFall;
        FFTPeacks[b] = std::max(FFTPeacks[b], 0.0f);
        FFTFallOff[b] = std::max(FFTFallOff[b], 0.0f);

        const int bar = RoundEven(FFTFallOff[b]);
        const int peakY = Y + H - RoundEven(FFTPeacks[b]);
        // DrawType 0 draws one-pixel columns side by side. DrawType 1 draws bars LineWidth wide
        // with a one-pixel gap, so a width of 3 puts band b at X + 4b. Any other value draws no
        // bars.
        if (DrawType == 0) {
            copyBar(QRect(X + b, Y + H - bar, 1, bar));
            if (PeakShow)
                painter.fillRect(X + b, peakY, 1, 1, PeakColor);
        } else if (DrawType == 1) {
            const int left = X + b * (LineWidth + 1);
            // The marker goes first, so a bar that reaches it covers it.
            if (PeakShow && LineWidth > 0)
                painter.fillRect(left, peakY, LineWidth, 1, PeakColor);
            if (LineWidth > 0)
                copyBar(QRect(left, Y + H - bar, LineWidth, bar));
        }
    }
    // The painter is ended before ShowFrame, so the frame is complete before it is drawn onto
    // another device or handed to the panel's next paint.
    painter.end();

    ShowFrame(Target);
}

} // namespace vu2::audio
