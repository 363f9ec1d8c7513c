#include "app/TrackBar.h"

#include <QMouseEvent>
#include <QStyleOptionProgressBar>
#include <QStylePainter>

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

void TrackBar::paintEvent(QPaintEvent* event)
{
    if (minimum() != maximum()) {
        QProgressBar::paintEvent(event);
        return;
    }
    // The styles animate a bar whose range is empty; one with nothing done yet looks the same, standing still.
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    option.minimum = 0;
    option.maximum = 1;
    option.progress = 0;
    painter.drawControl(QStyle::CE_ProgressBar, option);
}
