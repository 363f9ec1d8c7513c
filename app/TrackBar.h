#pragma once
// A progress bar that reports the mouse, so it can be dragged like a slider
// (play position, volume). A range of 0..0 is drawn as an empty bar: here it
// means a clip under half a second or nothing loaded, never "busy".
#include <QProgressBar>

class TrackBar : public QProgressBar {
    Q_OBJECT
public:
    using QProgressBar::QProgressBar;

signals:
    void MouseMove(Qt::MouseButtons buttons, int x, int y);
    void MouseUp(Qt::MouseButton button, int x, int y);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
