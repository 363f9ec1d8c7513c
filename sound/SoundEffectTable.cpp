#include "sound/SoundEffectTable.h"

#include "base/ByteOrder.h"
#include "base/Errors.h"

#include <algorithm>

namespace vu2 {

namespace {

// Bank header: the word at 264 is the first effect's offset when the table
// starts there; banks whose table starts at 272 keep 0 in it.
constexpr int64_t kFirstTable = 264;
constexpr int64_t kSecondTable = 272;
constexpr int64_t kPairSize = 8;
constexpr int kMaxListed = kMaxEffectsListed;
// The most of the bank the table can ever cover.
constexpr int64_t kHeaderSpan = kSecondTable + (kMaxListed + 1) * kPairSize;

} // namespace

std::vector<EffectSpan> ReadEffectTable(Stream& file, int64_t pointer, int64_t size)
{
    // The whole bank must lie in the file, as when it is copied out in one
    // piece; only its header is kept, since the effects are read when played.
    if (pointer + size > file.Size())
        throw StreamReadError();
    const Bytes bank = ReadRange(file, pointer, std::min(size, kHeaderSpan));
    const auto have = static_cast<int64_t>(bank.size());

    // A damaged bank lists the complete pairs inside its data, never more than
    // the table can hold, whether or not a terminating pair is met.
    std::vector<EffectSpan> effects;
    if (have >= kFirstTable + 4) {
        const int64_t start = LoadLE32(bank.data() + kFirstTable) != 0 ? kFirstTable : kSecondTable;
        for (int64_t at = start; at + kPairSize <= have && static_cast<int>(effects.size()) < kMaxListed;
             at += kPairSize) {
            const uint32_t offset = LoadLE32(bank.data() + at);
            const uint32_t length = LoadLE32(bank.data() + at + 4);
            // Only the length ends the table: an effect may start at offset 0.
            if (length == 0)
                break;
            effects.push_back({offset, length});
        }
    }
    return effects;
}

} // namespace vu2
