/*
 * Copies a core bitmap row by row into an opaque 32-bit Qt image.
 */
#include "app/BitmapImage.h"

#include <cstddef>
#include <cstdint>

QImage ToQImage(const vu2::Bitmap& bitmap)
{
    QImage image(bitmap.Width, bitmap.Height, QImage::Format_RGB32);
    for (int y = 0; y < bitmap.Height; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        const uint32_t* source = bitmap.Pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(bitmap.Width);
        for (int x = 0; x < bitmap.Width; ++x)
            line[x] = 0xFF000000u | source[x];
    }
    return image;
}
