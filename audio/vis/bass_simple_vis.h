#pragma once
// Timer-driven base for the visualisers drawn on a panel of the window while
// the player plays. Each frame is composed in an off-screen buffer and shown on
// the panel in one copy, so the panel never flickers.
//
// Threads: window thread only. The timer fires there and the player is asked
// for its status and spectrum synchronously.
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

class QPaintDevice;

namespace vu2::audio {

class TBassSimple;
class TBassSimpleVis;
class FrameView;

// What a visualiser reads on every tick. The default asks the player and the
// audio layer; tests replace it with data of their own.
class VisSource {
public:
    virtual ~VisSource() = default;
    // The player's status: -1 nothing loaded, 0 loaded, 1 playing, 2 paused.
    virtual int Status() = 0;
    // The 256 magnitudes of a 512-sample FFT of what is heard now (bin 0 the
    // lowest frequency); false when the player has nothing to give.
    virtual bool GetFft(float (&bins)[256]) = 0;
};

// The default source. It reads the visualiser's bassObj at every call, so a
// player assigned after creation is followed.
class PlayerVisSource final : public VisSource {
public:
    explicit PlayerVisSource(const TBassSimpleVis& vis)
        : m_vis(vis)
    {
    }
    int Status() override;
    bool GetFft(float (&bins)[256]) override;

private:
    const TBassSimpleVis& m_vis;
};

class TBassSimpleVis {
public:
    // PaintBox: the panel drawn on (not owned; the frame buffer takes its size
    // now). milisecond: the timer interval. The timer is created stopped.
    // As in any C++ constructor, the InitDefaults called here is this class's
    // own; a subclass runs its InitDefaults from its own constructor.
    TBassSimpleVis(TBassSimple* bassObj, QWidget* PaintBox, int milisecond);
    virtual ~TBassSimpleVis();
    TBassSimpleVis(const TBassSimpleVis&) = delete;
    TBassSimpleVis& operator=(const TBassSimpleVis&) = delete;

    virtual void DrawFrame();
    virtual void InitDefaults();
    virtual void Resized();
    // Background into the frame buffer, then shown on the panel.
    virtual void Clear();
    virtual void StartDraw();
    // Stops the timer and clears the panel.
    virtual void StopDraw();

    // UseBkg := Active; BkgCanvas is drawn onto the background picture at (0, 0).
    void SetBackGround(bool Active, const QImage& BkgCanvas);

    // Reading gives the frame buffer's size; writing sizes the frame buffer and
    // the panel (not the background picture), then calls Resized.
    int Height() const { return VisBuff.height(); }
    void SetHeight(int value);
    int Width() const { return VisBuff.width(); }
    void SetWidth(int value);

    // One tick: draw while playing, keep the last frame while paused, show the
    // background otherwise.
    void TimerTick();

    // nullptr goes back to the player.
    void SetSource(std::unique_ptr<VisSource> source);
    VisSource& Source() { return *m_source; }

    QImage VisBuff; // frame buffer, Format_RGB32
    int DrawX = 0;
    int DrawY = 0;
    TBassSimple* bassObj;
    QPointer<QTimer> Timer; // its Qt parent is the panel, so it may go with it
    QColor BkgColor;
    QColor PenColor;
    bool FrmClear = true;
    bool UseBkg = false;
    int DrawType = 0;

protected:
    // Background colour, and the background picture when UseBkg, into the frame buffer.
    void PaintBackground();
    // The one block copy per frame. A widget (the panel) shows the frame buffer
    // from its own paint events from now on, since Qt lets a widget be painted
    // only there; any other device gets the frame drawn at (0, 0) at once.
    void ShowFrame(QPaintDevice* target);

    QImage BackBmp;
    QPointer<QWidget> paintBox;

private:
    std::unique_ptr<VisSource> m_source;
    std::unique_ptr<FrameView> m_view;
};

} // namespace vu2::audio
