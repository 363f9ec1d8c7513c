// The visualiser's life on the panel: ticks by the player's status, start and
// stop, the frame buffer and what the panel shows.
#include "tests/audio/vis/vis_fake_source.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

namespace vu2::audio::testing {
namespace {

// The background colour each test sets, so AllOf can tell a cleared frame from any other.
const QColor kBackground(0x10, 0x20, 0x30);

// What the panel widget paints, grabbed and converted to RGB32 so it can be compared with the
// frame buffer.
QImage Shown(QWidget& panel)
{
    return panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// True when every pixel has the colour's RGB value; an empty image also gives true.
bool AllOf(const QImage& image, const QColor& colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != colour.rgb())
                return false;
    return true;
}

// Status 1 reads one new FFT frame and draws it; status 2 reads nothing and keeps the last frame;
// 0 and -1 read nothing and clear to the background; in each case the panel shows the frame
// buffer.
TEST(SpectrumTimer, TickFollowsThePlayersStatus)
{
    for (int status : {1, 2, 0, -1}) {
        SCOPED_TRACE(::testing::Message() << "status " << status);
        SoundPanel p;
        p.spectrum.BkgColor = kBackground;
        p.Loud();
        p.Frame();
        // A deep copy, since the next tick draws into the same buffer.
        const QImage last = p.spectrum.VisBuff.copy();

        p.Silent();
        p.source->status = status;
        const int reads = p.source->fftCalls;
        p.Frame();
        const QImage& frame = p.spectrum.VisBuff;
        switch (status) {
        case 1: // a new frame: the bar has sunk to 177 and the marker to row 1
            EXPECT_EQ(p.source->fftCalls, reads + 1);
            // Row 5 lies above the sunk bar, which now fills rows 13 to 189.
            EXPECT_EQ(frame.pixel(2, 5), kBackground.rgb());
            EXPECT_EQ(frame.pixel(2, 1), p.spectrum.PeakColor.rgb());
            break;
        case 2: // paused: the last frame stays
            EXPECT_EQ(p.source->fftCalls, reads);
            EXPECT_EQ(frame, last);
            break;
        default:
            EXPECT_EQ(p.source->fftCalls, reads);
            EXPECT_TRUE(AllOf(frame, kBackground));
        }
        EXPECT_EQ(Shown(p.panel), frame);
    }
}

TEST(SpectrumTimer, WithoutAPlayerTheBackgroundShows)
{
    SoundPanel p;
    p.spectrum.BkgColor = kBackground;
    p.Loud();
    p.Frame();
    p.spectrum.SetSource(nullptr); // back to the player, and there is none
    p.Frame();
    EXPECT_TRUE(AllOf(p.spectrum.VisBuff, kBackground));
}

// The timer is a child of the panel with the 30 ms given to the constructor and runs only between
// StartDraw and StopDraw; before the first start the panel paints its own look, not the buffer.
TEST(SpectrumTimer, StartRunsTheTimerAndStopClearsThePanel)
{
    SoundPanel p;
    p.spectrum.BkgColor = kBackground;
    ASSERT_TRUE(p.spectrum.Timer);
    EXPECT_EQ(p.spectrum.Timer->parent(), &p.panel);
    EXPECT_EQ(p.spectrum.Timer->interval(), 30);
    EXPECT_FALSE(p.spectrum.Timer->isActive());
    EXPECT_NE(Shown(p.panel).pixel(160, 95), p.spectrum.VisBuff.pixel(160, 95)); // the panel's own look

    p.Loud();
    p.spectrum.StartDraw();
    EXPECT_TRUE(p.spectrum.Timer->isActive());
    // qWaitFor runs the event loop so the timer can fire, for at most 10 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.source->fftCalls > 0; }, 10000));
    EXPECT_EQ(Shown(p.panel).pixel(2, 189), p.spectrum.PenColor.rgb());

    p.spectrum.StopDraw();
    EXPECT_FALSE(p.spectrum.Timer->isActive());
    EXPECT_TRUE(AllOf(p.spectrum.VisBuff, kBackground));
    EXPECT_EQ(Shown(p.panel), p.spectrum.VisBuff);
}

// With a background picture set, Clear copies it into the buffer, green where the 10 x 10 picture
// lies and black beyond; with FrmClear off each frame is drawn over the one before.
TEST(SpectrumTimer, FramesStartFromTheBackgroundPictureUnlessFrmClearIsOff)
{
    SoundPanel p;
    p.spectrum.BkgColor = kBackground;
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::green);
    p.spectrum.SetBackGround(true, picture);
    p.spectrum.Clear();
    EXPECT_EQ(p.spectrum.VisBuff.pixel(5, 5), QColor(Qt::green).rgb());
    EXPECT_EQ(p.spectrum.VisBuff.pixel(50, 50), qRgb(0, 0, 0)); // the picture's blank rest comes too

    p.Loud();
    p.Frame();
    p.Silent();
    p.Frame(); // bar 0 sinks to 177: rows 0..12 above it show the picture again
    EXPECT_EQ(p.spectrum.VisBuff.pixel(5, 5), QColor(Qt::green).rgb());

    p.spectrum.FrmClear = false;
    p.Loud();
    p.Frame();
    p.Silent();
    p.Frame(); // nothing wipes the taller bar of the frame before
    EXPECT_EQ(p.spectrum.VisBuff.pixel(5, 5), p.spectrum.BitmapSpectrum.pixel(5, 5));
}

// Setting a size resizes the buffer, the panel and the gradient together; at 100 rows the gradient
// spans 0.8 * 100 = 80 rows, so row 40 is still a blend and row 80 is plain PenColor.
TEST(SpectrumTimer, SizeFollowsTheProperties)
{
    SoundPanel p;
    EXPECT_EQ(p.spectrum.Width(), 323);
    EXPECT_EQ(p.spectrum.Height(), 190);

    p.spectrum.SetHeight(100);
    p.spectrum.SetWidth(200);
    EXPECT_EQ(p.spectrum.VisBuff.size(), QSize(200, 100));
    EXPECT_EQ(p.panel.size(), QSize(200, 100));
    ASSERT_EQ(p.spectrum.BitmapSpectrum.size(), QSize(200, 100)); // the gradient is prepared again
    EXPECT_EQ(p.spectrum.BitmapSpectrum.pixel(0, 0), p.spectrum.PenColor2.rgb());
    EXPECT_NE(p.spectrum.BitmapSpectrum.pixel(0, 40), p.spectrum.PenColor.rgb());
    EXPECT_EQ(p.spectrum.BitmapSpectrum.pixel(0, 80), p.spectrum.PenColor.rgb());

    p.Loud();
    p.Frame();
    EXPECT_EQ(p.spectrum.VisBuff.pixel(2, 0), p.spectrum.BitmapSpectrum.pixel(2, 0));
}

// The timer is parented to the panel, so deleting the panel deletes it and Timer is expected to
// read as null; starting, ticking and stopping must then go on without one.
TEST(SpectrumTimer, ThePanelMayGoFirst)
{
    auto* panel = new SizedFrame(323, 190);
    SpectrumProbe spectrum(nullptr, panel, 30);
    spectrum.StartDraw();
    delete panel; // takes the timer with it
    EXPECT_FALSE(spectrum.Timer);
    spectrum.StartDraw();
    spectrum.TimerTick();
    spectrum.StopDraw();
}

} // namespace
} // namespace vu2::audio::testing

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // QApplication comes after InitGoogleTest, which has already taken its own flags out of argv;
    // the widgets and the timer need it.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
