/*
 * Replaces one effect of the archive's sound-effect bank. It checks that the archive lists effects
 * and that the bank is stored uncompressed, and returns early on identical bytes. It then builds
 * the new bank with ReplaceEffect and hands that one entry to the caller's EntryRewrite together
 * with a CommitCheck. The check reads the temporary file the way the loaded one is read and
 * compares every effect against the old file.
 */
#include "document/EffectReplace.h"

#include "base/Errors.h"
#include "document/EffectList.h"
#include "document/LoadedFile.h"
#include "sound/EffectBankRewrite.h"

#include <string>
#include <vector>

namespace vu2 {

bool ReplaceSoundEffect(const Catalogue& cat, int k, std::span<const uint8_t> data, const EntryRewrite& write)
{
    if (cat.Kind != LoadedKind::Archive || cat.SeEntry < 1 || cat.SeCount < 1)
        throw Error("The loaded file lists no sound effects");
    if (k < 1 || k > cat.SeCount)
        throw Error("Sound effect " + std::to_string(k) + " does not exist; the file lists "
            + std::to_string(cat.SeCount) + " effects");
    const int bank = cat.SeEntry;
    // EffectBytes reads effects straight out of the file at the bank's pointer plus their offsets;
    // a compressed bank's stored bytes do not hold them there.
    if (cat.DatCompressed[static_cast<size_t>(bank)] == 1)
        throw Error("The sound-effect bank is stored compressed; its effects cannot be replaced one by one");
    // Equal bytes end the call before any write, so no backup is made either.
    if (EffectBytes(cat, k) == Bytes(data.begin(), data.end()))
        return false;
    const int count = cat.SeCount;
    const auto b = static_cast<size_t>(bank);
    Bytes newBank = ReplaceEffect(cat.EntryBytes(bank), k, data);
    // The other entries are compared by the rewrite itself; the effects are
    // read back through the bank's table, as opening the file reads them.
    const CommitCheck effectsAsIntended = [&](const std::string& temporary) {
        // The check captures by reference, so it must run while `write` runs, before this function
        // returns.
        const Catalogue now = ReadAsLoaded(cat, temporary);
        if (now.SeEntry != bank || now.SeCount != count)
            throw Error("it lists " + std::to_string(now.SeCount) + " sound effects, not " + std::to_string(count));
        if (EffectBytes(now, k) != Bytes(data.begin(), data.end()))
            throw Error("sound effect " + std::to_string(k) + " does not hold the new bytes");
        for (int j = 1; j <= count; ++j)
            if (j != k && EffectBytes(now, j) != EffectBytes(cat, j))
                throw Error("sound effect " + std::to_string(j) + ", which was not to change, is not as it was");
    };
    // The bank keeps its four entry parameters as they were; only its bytes change.
    write({{bank, std::move(newBank), {cat.DatP1[b], cat.DatP2[b], cat.DatP3[b], cat.DatP4[b]}}}, effectsAsIntended);
    return true;
}

} // namespace vu2
