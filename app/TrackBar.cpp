#include "app/TrackBar.h"

#include <QMouseEvent>

void TrackBar::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    emit MouseMove(event->buttons(), p.x(), p.y());
    QProgressBar::mouseMoveEvent(event);
}

void TrackBar::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    emit MouseUp(event->button(), p.x(), p.y());
    QProgressBar::mouseReleaseEvent(event);
}
