#pragma once
#include <QFont>

// Tahoma at 11 pixels where the machine has it (a free Tahoma is registered
// from the system's font folders when found), otherwise the nearest sans font.
QFont WindowFont();

// For the sign "№": the free Tahoma draws it as a squashed "N'" at the
// window's size, DejaVu Sans (always installed) draws it whole.
QFont NumeroSignFont();
