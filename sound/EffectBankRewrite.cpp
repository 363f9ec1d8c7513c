/*
 * Reads, edits and builds the header of a "pBAV" sound bank, and splits a bank's ADPCM body into
 * samples. ReadVabHeader checks the fixed fields and derives each sample's offset from the size
 * table. It also records the first tone that names each sample. WithSampleSize checks through
 * ReadVabHeader before it writes into a copy.
 */
#include "sound/EffectBankRewrite.h"

#include "base/ByteOrder.h"
#include "base/Errors.h"
#include "sound/SoundEffectTable.h"

#include <algorithm>
#include <limits>
#include <string>

namespace vu2 {

namespace {

// Which pair of the table starting at `start` holds byte `at`.
size_t PairAt(uint64_t at, size_t start)
{
    // For example, at 283 with start 264 gives (283-264)/8 = 2, the third pair.
    return static_cast<size_t>((at - start) / 8);
}

std::string TablePlace(size_t pair, size_t effects)
{
    // Byte ranges are clipped at the table's end, so the only pair at or past `effects` is the
    // terminating one.
    if (pair >= effects)
        return "on its end marker";
    return "on the pair of sound effect " + std::to_string(pair + 1);
}

} // namespace

Bytes ReplaceEffect(std::span<const uint8_t> bank, int k, std::span<const uint8_t> data)
{
    MemoryStream in(Bytes(bank.begin(), bank.end()));
    const std::vector<EffectSpan> effects = ReadEffectTable(in, 0, static_cast<int64_t>(bank.size()));
    if (k < 1 || k > static_cast<int>(effects.size()))
        throw Error("Sound effect " + std::to_string(k) + " does not exist; the bank lists "
            + std::to_string(effects.size()) + " effects");
    if (data.empty())
        throw Error("A sound effect of 0 bytes would end the bank's table there. Nothing was written");
    // The table starts where ReadEffectTable found it.
    const size_t start = LoadLE32(bank.data() + 264) != 0 ? 264 : 272;
    // This is the end of the terminating pair. Three effects from 264 end the table at 264 + 4*8 =
    // 296.
    const uint64_t tableEnd = start + (effects.size() + 1) * 8;
    const EffectSpan old = effects[static_cast<size_t>(k - 1)];
    const uint64_t from = old.Offset, to = uint64_t{old.Offset} + old.Size;
    if (to > bank.size())
        throw Error("Sound effect " + std::to_string(k) + " reaches past the end of its bank. Nothing was written");
    // The table cannot move: the game finds it at a fixed place.
    if (from < start)
        throw Error("Sound effect " + std::to_string(k)
            + " lies before the bank's table, which cannot move to make room for its new bytes. Nothing was written");
    if (from < tableEnd)
        throw Error("Sound effect " + std::to_string(k) + " lies on the bank's table, "
            + TablePlace(PairAt(from, start), effects.size())
            + "; the table cannot move to make room for its new bytes. Nothing was written");
    for (size_t j = 0; j < effects.size(); ++j) {
        const EffectSpan e = effects[j];
        // Ranges are half-open. An effect that ends exactly at `from` or starts exactly at `to`
        // does not overlap.
        if (static_cast<int>(j) + 1 == k || uint64_t{e.Offset} >= to || uint64_t{e.Offset} + e.Size <= from)
            continue;
        throw Error("Sound effects " + std::to_string(k) + " and " + std::to_string(j + 1)
            + " share bytes of the bank, so one cannot change alone. Nothing was written");
    }
    // For example, an effect of 100 bytes replaced by 60 gives -40, so an effect at offset 500
    // moves to 460.
    const int64_t delta = static_cast<int64_t>(data.size()) - static_cast<int64_t>(old.Size);
    // The new bank is bank - old + data bytes, so this bound keeps every stored offset within 32
    // bits.
    if (bank.size() + data.size() > std::numeric_limits<uint32_t>::max())
        throw Error("A sound-effect bank holds at most 4 GiB. Nothing was written");

    // Since from >= tableEnd, the whole table lies in this copied prefix, so its pairs can be
    // rewritten in `out` below.
    Bytes out(bank.begin(), bank.begin() + static_cast<std::ptrdiff_t>(from));
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), bank.begin() + static_cast<std::ptrdiff_t>(to), bank.end());
    for (size_t j = 0; j < effects.size(); ++j) {
        uint8_t* pair = out.data() + start + 8 * j;
        // Effects that start before `from` keep their offsets, and the terminating pair is left
        // untouched.
        if (static_cast<int>(j) + 1 == k)
            StoreLE32(pair + 4, static_cast<uint32_t>(data.size()));
        else if (uint64_t{effects[j].Offset} >= to)
            StoreLE32(pair, static_cast<uint32_t>(effects[j].Offset + delta));
    }
    // An effect whose bytes lie on the table (it starts before the effect
    // replaced, so it stays where it is) would get the table's new numbers
    // written into it.
    for (size_t j = 0; j < effects.size(); ++j) {
        if (static_cast<int>(j) + 1 == k)
            continue;
        // Only the part of each effect inside [start, tableEnd) is compared. Those bytes lie in
        // the copied prefix, so `out` holds them at the same index.
        const uint64_t begin = std::max<uint64_t>(effects[j].Offset, start);
        const uint64_t end = std::min<uint64_t>(uint64_t{effects[j].Offset} + effects[j].Size, tableEnd);
        for (uint64_t at = begin; at < end; ++at)
            if (out[at] != bank[at])
                throw Error("Sound effect " + std::to_string(j + 1) + " lies on the bank's table, "
                    + TablePlace(PairAt(at, start), effects.size()) + ", which replacing sound effect "
                    + std::to_string(k) + " would change; the table cannot move. Nothing was written");
    }
    return out;
}

} // namespace vu2
