// Build tool: writes the program icon the window draws as PNG files laid out
// as the desktop's icon theme wants them, OUTDIR/<n>x<n>/apps/NAME.png for
// each size the icon has.
#include "app/Artwork.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: render-icons OUTDIR NAME\n");
        return 2;
    }
    // Drawing needs a platform, never a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    const QIcon icon = ProgramIcon();
    for (const QSize& size : icon.availableSizes()) {
        const QString folder = QStringLiteral("%1/%2x%3/apps").arg(out).arg(size.width()).arg(size.height());
        const QString file = QStringLiteral("%1/%2.png").arg(folder, name);
        if (!QDir().mkpath(folder) || !icon.pixmap(size).toImage().save(file, "PNG")) {
            std::fprintf(stderr, "render-icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
