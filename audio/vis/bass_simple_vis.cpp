/*
 * Drives a panel visualiser from a timer on the window thread. On each tick the source's status
 * decides whether to draw a frame, keep the last one, or repaint the background. Frames are
 * composed in VisBuff. On a widget they are shown by a FrameView event filter that paints VisBuff
 * during the widget's paint events; any other device gets the frame drawn at once. FrameView holds
 * a reference to VisBuff, so when SetWidth or SetHeight replace the buffer, the next paint already
 * shows the new one.
 */
#include "audio/vis/bass_simple_vis.h"

#include "audio/AudioLibrary.h"
#include "audio/player/bass_simple.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace vu2::audio {

// Paints the frame buffer over every widget it watches. It is installed on a
// widget only once a frame has been shown there, so until then the panel keeps
// its own look.
class FrameView final : public QObject {
public:
    // Keeps a reference rather than a copy, so every paint shows the buffer's current contents.
    explicit FrameView(const QImage& frame)
        : m_frame(frame)
    {
    }

    // Takes only the paint events of widgets and returns true for them, so the widget's own
    // paintEvent does not run. All other events pass on untouched.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        QPainter painter(static_cast<QWidget*>(watched));
        painter.drawImage(0, 0, m_frame);
        return true;
    }

private:
    const QImage& m_frame;
};

// A missing player gives -1, the "nothing loaded" status, so the next tick clears the panel.
int PlayerVisSource::Status()
{
    return m_vis.bassObj ? m_vis.bassObj->Status() : -1;
}

// A result of 0xFFFFFFFF from the data call means failure. The bins' contents are then undefined,
// and DrawSpectrum zeroes them.
bool PlayerVisSource::GetFft(float (&bins)[256])
{
    if (!m_vis.bassObj)
        return false;
    return BASS_ChannelGetData(m_vis.bassObj->Stream.load(), bins, kDataFft512) != 0xFFFFFFFFu;
}

// The view is built before VisBuff gets its size; this works because the view keeps a reference.
// The timer's interval and slot are set here, but it stays stopped until StartDraw. Both buffers
// take the panel's size, or an empty size when there is no panel.
TBassSimpleVis::TBassSimpleVis(TBassSimple* m_bassObj, QWidget* PaintBox, int milisecond)
    : bassObj(m_bassObj)
    , paintBox(PaintBox)
    , m_source(std::make_unique<PlayerVisSource>(*this))
    , m_view(std::make_unique<FrameView>(VisBuff))
{
    Timer = new QTimer(PaintBox);
    Timer->setInterval(milisecond);
    QObject::connect(Timer, &QTimer::timeout, Timer, [this] { TimerTick(); });

    const QSize size = PaintBox ? PaintBox->size() : QSize();
    VisBuff = QImage(size, QImage::Format_RGB32);
    BackBmp = QImage(size, QImage::Format_RGB32);
    VisBuff.fill(Qt::black);
    BackBmp.fill(Qt::black);

    BkgColor = QColor(0, 0, 0);
    PenColor = QColor(0x93, 0x70, 0xD8);
    FrmClear = true;
    UseBkg = false;
    DrawX = 0;
    DrawY = 0;
    DrawType = 0;
    InitDefaults();
}

TBassSimpleVis::~TBassSimpleVis()
{
    // Deleting through the QPointer does nothing when the panel, the timer's parent, has already
    // deleted it.
    delete Timer.data();
    m_view.reset(); // the panel goes back to painting itself
    if (paintBox)
        paintBox->update();
}

void TBassSimpleVis::DrawFrame() { }
void TBassSimpleVis::InitDefaults() { }
void TBassSimpleVis::Resized() { }

void TBassSimpleVis::PaintBackground()
{
    QPainter painter(&VisBuff);
    painter.fillRect(0, 0, VisBuff.width(), VisBuff.height(), BkgColor);
    if (UseBkg)
        painter.drawImage(0, 0, BackBmp);
}

void TBassSimpleVis::ShowFrame(QPaintDevice* target)
{
    if (!target)
        return;
    if (target->devType() == QInternal::Widget) {
        auto* widget = static_cast<QWidget*>(target);
        widget->installEventFilter(m_view.get()); // a second install is ignored
        widget->update();
        return;
    }
    // Source composition replaces the device's pixels instead of blending over them.
    QPainter painter(target);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, VisBuff);
}

void TBassSimpleVis::Clear()
{
    PaintBackground();
    ShowFrame(paintBox.data());
}

void TBassSimpleVis::StartDraw()
{
    if (Timer)
        Timer->start();
}

void TBassSimpleVis::StopDraw()
{
    if (Timer)
        Timer->stop();
    Clear();
}

// The canvas is drawn over the old picture without clearing it first, so a smaller canvas leaves
// earlier content around it. The frame buffer changes only at the next PaintBackground.
void TBassSimpleVis::SetBackGround(bool Active, const QImage& BkgCanvas)
{
    UseBkg = Active;
    QPainter painter(&BackBmp);
    painter.drawImage(0, 0, BkgCanvas);
}

void TBassSimpleVis::SetHeight(int value)
{
    // A negative size becomes 0. The copy keeps the top rows of the old buffer.
    value = std::max(value, 0);
    VisBuff = VisBuff.copy(0, 0, VisBuff.width(), value);
    if (paintBox)
        paintBox->resize(paintBox->width(), value);
    Resized();
}

void TBassSimpleVis::SetWidth(int value)
{
    value = std::max(value, 0);
    VisBuff = VisBuff.copy(0, 0, value, VisBuff.height());
    if (paintBox)
        paintBox->resize(value, paintBox->height());
    Resized();
}

// Status 1 draws and status 2 (paused) does nothing, so the last frame stays. Any other status,
// such as -1 or 0, paints the background and shows it.
void TBassSimpleVis::TimerTick()
{
    const int status = m_source->Status();
    if (status == 1)
        DrawFrame();
    else if (status != 2)
        Clear();
}

void TBassSimpleVis::SetSource(std::unique_ptr<VisSource> source)
{
    // Null rebuilds a PlayerVisSource, so Source() always has an object to return.
    m_source = source ? std::move(source) : std::make_unique<PlayerVisSource>(*this);
}

} // namespace vu2::audio
