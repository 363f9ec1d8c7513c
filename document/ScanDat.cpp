#include "document/ScanDat.h"

#include "document/EffectList.h"
#include "document/VagSamples.h"

namespace vu2 {

void ScanDat(Stream& file, int gameIndex, int modeIndex, Catalogue& cat, ScanView& view)
{
    ScanArchiveTable(file, gameIndex, modeIndex, cat, view);
    // Only the PC release keeps its effects in a bank with a table.
    if (modeIndex == static_cast<int>(Platform::PC) && cat.SeEntry > 0)
        DecodeSE(file, cat, cat.SeEntry, view.EffectLines);
    // The PlayStation release keeps its sound as sample banks instead.
    cat.VagSamples.clear();
    cat.VagBodiesRefused.clear();
    if (gameIndex == 1 && modeIndex == static_cast<int>(Platform::PS1))
        ListVagSamples(file, cat, view);
}

} // namespace vu2
