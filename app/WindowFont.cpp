/*
 * Builds the two fonts the window draws with. WindowFont registers a free Tahoma file with Qt at
 * most once per process, then asks for Tahoma at 11 pixels with a sans fallback. NumeroSignFont
 * copies that pixel size, so calling it runs the same registration.
 */
#include "app/WindowFont.h"

#include <QFile>
#include <QFontDatabase>

namespace {

void RegisterTahoma()
{
    // The static flag stops the search from running again, even when the first call found no file.
    static bool done = false;
    if (done)
        return;
    done = true;
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma")))
        return;
    // Fontconfig does not search the folder where the free Tahoma is installed.
    for (const char* path : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/fonts/truetype/wine/tahoma.ttf"})
        if (QFile::exists(QString::fromLatin1(path))) {
            QFontDatabase::addApplicationFont(QString::fromLatin1(path));
            break;
        }
}

} // namespace

QFont WindowFont()
{
    RegisterTahoma();
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

QFont NumeroSignFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(WindowFont().pixelSize());
    return font;
}
