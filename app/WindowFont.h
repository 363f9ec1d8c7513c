#pragma once
#include <QFont>

// Tahoma at 11 pixels where the machine has it (a free Tahoma is registered
// from the system's font folders when found), otherwise the nearest sans font.
QFont WindowFont();
