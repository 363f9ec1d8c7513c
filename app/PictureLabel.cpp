/*
 * When stretching, paints the pixmap over the contents rectangle with smoothing off; otherwise
 * QLabel paints as usual.
 */
#include "app/PictureLabel.h"

#include <QPainter>

void PictureLabel::paintEvent(QPaintEvent* event)
{
    const QPixmap shown = pixmap();
    if (!hasScaledContents() || shown.isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawPixmap(contentsRect(), shown);
}
