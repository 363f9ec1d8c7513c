#include "document/ScanDat.h"

#include "document/EffectList.h"

namespace vu2 {

void ScanDat(Stream& file, int gameIndex, int modeIndex, Catalogue& cat, ScanView& view)
{
    ScanArchiveTable(file, gameIndex, modeIndex, cat, view);
    // Only the PC release keeps its effects in a bank with a table.
    if (modeIndex == static_cast<int>(Platform::PC) && cat.SeEntry > 0)
        DecodeSE(file, cat, cat.SeEntry, view.EffectLines);
}

} // namespace vu2
