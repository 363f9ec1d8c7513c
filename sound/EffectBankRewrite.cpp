#include "sound/EffectBankRewrite.h"

#include "base/ByteOrder.h"
#include "base/Errors.h"
#include "sound/SoundEffectTable.h"

#include <limits>
#include <string>

namespace vu2 {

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
    const uint64_t tableEnd = start + (effects.size() + 1) * 8;
    const EffectSpan old = effects[static_cast<size_t>(k - 1)];
    const uint64_t from = old.Offset, to = uint64_t{old.Offset} + old.Size;
    if (to > bank.size())
        throw Error("Sound effect " + std::to_string(k) + " reaches past the end of its bank. Nothing was written");
    if (from < tableEnd)
        throw Error("Sound effect " + std::to_string(k) + " lies inside the bank's table. Nothing was written");
    for (size_t j = 0; j < effects.size(); ++j) {
        const EffectSpan e = effects[j];
        if (static_cast<int>(j) + 1 == k || uint64_t{e.Offset} >= to || uint64_t{e.Offset} + e.Size <= from)
            continue;
        throw Error("Sound effects " + std::to_string(k) + " and " + std::to_string(j + 1)
            + " share bytes of the bank, so one cannot change alone. Nothing was written");
    }
    const int64_t delta = static_cast<int64_t>(data.size()) - static_cast<int64_t>(old.Size);
    if (bank.size() + data.size() > std::numeric_limits<uint32_t>::max())
        throw Error("A sound-effect bank holds at most 4 GiB. Nothing was written");

    Bytes out(bank.begin(), bank.begin() + static_cast<std::ptrdiff_t>(from));
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), bank.begin() + static_cast<std::ptrdiff_t>(to), bank.end());
    for (size_t j = 0; j < effects.size(); ++j) {
        uint8_t* pair = out.data() + start + 8 * j;
        if (static_cast<int>(j) + 1 == k)
            StoreLE32(pair + 4, static_cast<uint32_t>(data.size()));
        else if (uint64_t{effects[j].Offset} >= to)
            StoreLE32(pair, static_cast<uint32_t>(effects[j].Offset + delta));
    }
    return out;
}

} // namespace vu2
