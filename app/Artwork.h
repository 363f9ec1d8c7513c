#pragma once
// The window's pictures, drawn in code so the project ships no image files:
// the decorative portrait of the About and Option pages, the program icon, and
// the almost transparent placeholder shown before the first picture.
#include <QIcon>
#include <QPixmap>

QPixmap PortraitPicture(); // 200 x 449
QIcon ProgramIcon();
QPixmap PlaceholderPicture(); // 320 x 240
