/*
 * Fills the catalogue's effect fields from the table of a bank entry, reads one effect's bytes
 * back through those fields, and names a file extension from an effect's first bytes. DecodeSE
 * fills SeCount, SeOffset and SeSize from slot 1 up; EffectBytes and its callers rely on them
 * being filled when the file is read.
 */
#include "document/EffectList.h"

#include "base/Errors.h"
#include "sound/SoundEffectTable.h"

#include <algorithm>
#include <string_view>

namespace vu2 {

// Slot 0 of the effect fields stays unused, so the most effects a table may list must stay below
// kMaxEffects.
static_assert(kMaxEffectsListed < static_cast<int>(kMaxEffects), "the catalogue holds every effect a table lists");

void DecodeSE(Stream& file, Catalogue& cat, int index, std::vector<std::string>& lines)
{
    const auto n = static_cast<size_t>(index);
    const std::vector<EffectSpan> effects = ReadEffectTable(file, cat.DatPointer[n], cat.DatSize[n]);
    for (size_t k = 0; k < effects.size(); ++k) {
        // Table position k becomes effect k + 1: the first effect in the table is effect 1.
        cat.SeOffset[k + 1] = effects[k].Offset;
        cat.SeSize[k + 1] = effects[k].Size;
    }
    cat.SeCount = static_cast<uint8_t>(effects.size());
    for (size_t k = 1; k <= effects.size(); ++k)
        lines.push_back("Sound Effect #" + std::to_string(k));
}

Bytes EffectBytes(const Catalogue& cat, int k)
{
    // A missing file, no bank entry or a number outside 1..SeCount ends in the same error as a
    // range past the file's end.
    if (!cat.DatFile || cat.SeEntry < 1 || k < 1 || k > cat.SeCount)
        throw StreamReadError();
    const auto bank = static_cast<size_t>(cat.SeEntry);
    const auto effect = static_cast<size_t>(k);
    // Effect offsets count from the bank entry's start: a bank at 0x1000 with an effect at 0x20 is
    // read from 0x1020.
    return ReadRange(
        *cat.DatFile, static_cast<int64_t>(cat.DatPointer[bank]) + cat.SeOffset[effect], cat.SeSize[effect]);
}

std::string EffectExtension(const Bytes& bytes)
{
    // The length test comes first, so input too short for the tag answers false without being read
    // past its end.
    const auto startsWith = [&](size_t at, std::string_view tag) {
        return bytes.size() >= at + tag.size()
            && std::equal(tag.begin(), tag.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    };
    if (startsWith(0, "RIFF") && startsWith(8, "WAVE"))
        return "wav";
    if (startsWith(0, "VAGp"))
        return "vag";
    return "bin";
}

} // namespace vu2
