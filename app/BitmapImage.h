#pragma once
// The core's pictures as Qt images, for the screen and the clipboard.
#include "images/Bitmap.h"

#include <QImage>

// An opaque RGB32 image of the same pixels.
QImage ToQImage(const vu2::Bitmap& bitmap);
