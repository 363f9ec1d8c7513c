/*
 * Draws the program's pictures with QPainter at run time: a tall portrait scene, an icon at
 * several sizes, and a nearly empty placeholder. PortraitPicture makes a fixed-size pixmap and
 * hands its painter to DrawPortrait, which paints back to front (sky, stars, moon, ground grid,
 * cloaked figure, face, staff), so each layer covers the ones before it. Positions follow from the
 * width and height passed in, apart from fixed pixel offsets around the figure's centre line. The
 * icon repeats one vector drawing at each size, so QIcon can pick the pixmap nearest the size
 * asked for.
 */
#include "app/Artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace {

// A hooded wanderer in front of a low moon over a pixel-sector grid: the
// tool's two themes, the game's world and the 2048-byte sectors of its files.
void DrawPortrait(QPainter& p, int w, int h)
{
    // The sky spans the full height; every later layer paints over it.
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0.0, QColor(0x10, 0x14, 0x2a));
    sky.setColorAt(0.55, QColor(0x3b, 0x23, 0x4d));
    sky.setColorAt(1.0, QColor(0x0b, 0x0b, 0x12));
    p.fillRect(0, 0, w, h, sky);

    // stars, placed by a fixed sequence so the picture never changes
    unsigned seed = 2048;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 70; ++i) {
        // A linear congruential step from a fixed seed, with unsigned wraparound, so the same 70
        // stars come out every run; each star takes two steps, one for x and one for y.
        seed = seed * 1103515245u + 12345u;
        const int x = static_cast<int>((seed >> 8) % static_cast<unsigned>(w));
        seed = seed * 1103515245u + 12345u;
        // Taking y modulo half the height keeps the stars in the upper half, above the ground.
        const int y = static_cast<int>((seed >> 8) % static_cast<unsigned>(h / 2));
        // The star's alpha comes from the last seed value and falls between 60 and 219.
        p.setBrush(QColor(255, 255, 255, 60 + static_cast<int>(seed % 160)));
        p.drawEllipse(QPointF(x, y), 0.8, 0.8);
    }

    // The gradient fades to full transparency at the rim, so the moon melts into the sky; at width
    // 200 its radius is 84 pixels.
    QRadialGradient moon(w * 0.5, h * 0.34, w * 0.42);
    moon.setColorAt(0.0, QColor(0xff, 0xe9, 0xc4));
    moon.setColorAt(0.55, QColor(0xf2, 0xa6, 0x6b, 230));
    moon.setColorAt(1.0, QColor(0xf2, 0xa6, 0x6b, 0));
    p.setBrush(moon);
    p.drawEllipse(QPointF(w * 0.5, h * 0.34), w * 0.42, w * 0.42);

    // the ground: a grid in perspective
    const qreal horizon = h * 0.62;
    // The ground starts 62% of the way down: about 278 pixels for the 449-pixel portrait, below
    // the moon's centre at about 153.
    p.fillRect(QRectF(0, horizon, w, h - horizon), QColor(0x0d, 0x0e, 0x18));
    p.setPen(QPen(QColor(0x3d, 0x8e, 0xd4, 120), 1));
    for (int i = 0; i < 12; ++i) {
        const qreal t = std::pow(i / 11.0, 1.8);
        const qreal y = horizon + t * (h - horizon);
        p.drawLine(QPointF(0, y), QPointF(w, y));
    }
    // Seventeen lines run from a 6-pixel spacing at the horizon to a 60-pixel spacing at the
    // bottom, so they fan out toward the viewer.
    for (int i = -8; i <= 8; ++i)
        p.drawLine(QPointF(w / 2.0 + i * 6, horizon), QPointF(w / 2.0 + i * 60, h));

    // the figure
    QPainterPath cloak;
    const qreal cx = w * 0.5;
    // The cloak's two sides mirror each other about cx and meet at the hood's tip, 30% of the way
    // down; the hem lies at 93%.
    cloak.moveTo(cx, h * 0.30);
    cloak.cubicTo(cx + 34, h * 0.31, cx + 40, h * 0.42, cx + 36, h * 0.47);
    cloak.cubicTo(cx + 58, h * 0.62, cx + 66, h * 0.80, cx + 70, h * 0.93);
    cloak.lineTo(cx - 70, h * 0.93);
    cloak.cubicTo(cx - 66, h * 0.80, cx - 58, h * 0.62, cx - 36, h * 0.47);
    cloak.cubicTo(cx - 40, h * 0.42, cx - 34, h * 0.31, cx, h * 0.30);
    QLinearGradient cloth(0, h * 0.3, 0, h * 0.93);
    cloth.setColorAt(0.0, QColor(0x1a, 0x16, 0x24));
    cloth.setColorAt(1.0, QColor(0x05, 0x05, 0x08));
    // A half-transparent amber outline picks the figure out against the dark ground.
    p.setPen(QPen(QColor(0xf2, 0xa6, 0x6b, 140), 1.2));
    p.setBrush(cloth);
    p.drawPath(cloak);

    // the face in the hood's shadow, two lit eyes
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x02, 0x02, 0x04));
    // The face is drawn after the cloak so it lies on top of it, and the eyes come after the face.
    p.drawEllipse(QPointF(cx, h * 0.385), 17, 21);
    p.setBrush(QColor(0x7f, 0xd3, 0xff));
    p.drawEllipse(QPointF(cx - 6, h * 0.38), 2.2, 1.4);
    p.drawEllipse(QPointF(cx + 6, h * 0.38), 2.2, 1.4);

    // a staff
    p.setPen(QPen(QColor(0x9a, 0x7b, 0x55), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(cx + 52, h * 0.45), QPointF(cx + 62, h * 0.93));
    // The glow sits at the staff's top end, one pixel up and to the left.
    QRadialGradient glow(cx + 51, h * 0.44, 12);
    glow.setColorAt(0.0, QColor(0xbf, 0xf0, 0xff));
    glow.setColorAt(1.0, QColor(0x3d, 0x8e, 0xd4, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QPointF(cx + 51, h * 0.44), 12, 12);
}

} // namespace

QPixmap PortraitPicture()
{
    // No fill is needed here, because DrawPortrait's sky rectangle covers every pixel first.
    QPixmap pixmap(200, 449);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    DrawPortrait(p, pixmap.width(), pixmap.height());
    return pixmap;
}

QIcon ProgramIcon()
{
    QIcon icon;
    // Each size gets its own pixmap, cleared to transparent so the tile's rounded corners show
    // through.
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal s = size;
        // a rounded tile with two overlapping "V" strokes and a sector stripe
        QLinearGradient bg(0, 0, s, s);
        bg.setColorAt(0, QColor(0x3b, 0x23, 0x4d));
        bg.setColorAt(1, QColor(0x10, 0x14, 0x2a));
        p.setBrush(bg);
        p.setPen(Qt::NoPen);
        // The corner radius is 20% of the side.
        p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.2, s * 0.2);
        // The stroke width scales with the side: about 2 pixels at 16 and 31 at 256.
        QPen stroke(QColor(0xf2, 0xa6, 0x6b), s * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(stroke);
        QPainterPath v1;
        v1.moveTo(s * 0.18, s * 0.22);
        v1.lineTo(s * 0.38, s * 0.74);
        v1.lineTo(s * 0.58, s * 0.22);
        p.drawPath(v1);
        // The second V overlaps the first and is drawn after it, so it lies on top.
        stroke.setColor(QColor(0x7f, 0xd3, 0xff));
        p.setPen(stroke);
        QPainterPath v2;
        v2.moveTo(s * 0.44, s * 0.22);
        v2.lineTo(s * 0.62, s * 0.74);
        v2.lineTo(s * 0.82, s * 0.22);
        p.drawPath(v2);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x3d, 0x8e, 0xd4));
        // The four bars start at 18%, 35%, 52% and 69% of the side and are 13% wide, so the last
        // one ends at 82%, in line with the two Vs' outer ends.
        for (int i = 0; i < 4; ++i)
            p.drawRect(QRectF(s * (0.18 + i * 0.17), s * 0.84, s * 0.13, s * 0.06));
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPixmap PlaceholderPicture()
{
    // A new pixmap's contents are undefined, so it is cleared before use.
    QPixmap pixmap(320, 240);
    pixmap.fill(Qt::transparent);
    // one faint pixel keeps it a picture rather than nothing
    QPainter p(&pixmap);
    // The point's alpha is 8 out of 255.
    p.setPen(QColor(128, 128, 128, 8));
    p.drawPoint(0, 0);
    return pixmap;
}
