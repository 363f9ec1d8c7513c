#include "document/EffectReplace.h"

#include "base/Errors.h"
#include "document/EffectList.h"
#include "document/LoadedFile.h"
#include "sound/EffectBankRewrite.h"

#include <string>
#include <vector>

namespace vu2 {

bool ReplaceSoundEffect(Catalogue& cat, int k, std::span<const uint8_t> data, const BackupOptions& backup,
    int gameIndex, int modeIndex, ScanView& view)
{
    if (cat.Kind != LoadedKind::Archive || cat.SeEntry < 1 || cat.SeCount < 1)
        throw Error("The loaded file lists no sound effects");
    if (k < 1 || k > cat.SeCount)
        throw Error("Sound effect " + std::to_string(k) + " does not exist; the file lists "
            + std::to_string(cat.SeCount) + " effects");
    const int bank = cat.SeEntry;
    if (cat.DatCompressed[static_cast<size_t>(bank)] == 1)
        throw Error("The sound-effect bank is stored compressed; its effects cannot be replaced one by one");
    if (EffectBytes(cat, k) == Bytes(data.begin(), data.end()))
        return false;
    const int count = cat.SeCount;
    std::vector<Bytes> effects(static_cast<size_t>(count) + 1);
    for (int j = 1; j <= count; ++j)
        if (j != k)
            effects[static_cast<size_t>(j)] = EffectBytes(cat, j);
    std::vector<Bytes> entries(static_cast<size_t>(cat.DatCount) + 1);
    for (int e = 1; e <= cat.DatCount; ++e)
        if (e != bank)
            entries[static_cast<size_t>(e)] = cat.EntryBytes(e);

    const auto b = static_cast<size_t>(bank);
    Bytes newBank = ReplaceEffect(cat.EntryBytes(bank), k, data);
    ReplaceEntries(cat, {{bank, std::move(newBank), {cat.DatP1[b], cat.DatP2[b], cat.DatP3[b], cat.DatP4[b]}}}, backup);
    ReloadLoadedFile(cat, gameIndex, modeIndex, view);

    bool same = cat.SeEntry == bank && cat.SeCount == count && EffectBytes(cat, k) == Bytes(data.begin(), data.end());
    for (int j = 1; same && j <= count; ++j)
        same = j == k || EffectBytes(cat, j) == effects[static_cast<size_t>(j)];
    for (int e = 1; same && e <= cat.DatCount; ++e)
        same = e == bank || cat.EntryBytes(e) == entries[static_cast<size_t>(e)];
    if (!same)
        throw Error("After writing, the sound effects are not as intended; the backup holds the file as it was");
    return true;
}

} // namespace vu2
