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
// One slot of the 255 is taken by the terminating pair while the table is read.
constexpr int kMaxListed = static_cast<int>(kMaxEffects) - 1;
// The most of the bank the table can ever cover.
constexpr int64_t kHeaderSpan = kSecondTable + (kMaxListed + 1) * kPairSize;

} // namespace

void DecodeSE(Stream& file, Catalogue& cat, int index, std::vector<std::string>& lines)
{
    const auto n = static_cast<size_t>(index);
    const int64_t pointer = cat.DatPointer[n];
    const int64_t size = cat.DatSize[n];
    // The whole bank must lie in the file, as when it is copied out in one
    // piece; only its header is kept, since the effects are read when played.
    if (pointer + size > file.Size())
        throw StreamReadError();
    const Bytes bank = ReadRange(file, pointer, std::min(size, kHeaderSpan));
    const auto have = static_cast<int64_t>(bank.size());

    // A damaged bank lists the complete pairs inside its data, never more than
    // the table can hold, whether or not a terminating pair is met.
    int count = 0;
    if (have >= kFirstTable + 4) {
        const int64_t start = LoadLE32(bank.data() + kFirstTable) != 0 ? kFirstTable : kSecondTable;
        for (int64_t at = start; at + kPairSize <= have && count < kMaxListed; at += kPairSize) {
            const uint32_t offset = LoadLE32(bank.data() + at);
            const uint32_t length = LoadLE32(bank.data() + at + 4);
            // Only the length ends the table: an effect may start at offset 0.
            if (length == 0)
                break;
            ++count;
            cat.SeOffset[static_cast<size_t>(count)] = offset;
            cat.SeSize[static_cast<size_t>(count)] = length;
        }
    }
    cat.SeCount = static_cast<uint8_t>(count);
    for (int k = 1; k <= count; ++k)
        lines.push_back("Sound Effect #" + std::to_string(k));
}

Bytes EffectBytes(const Catalogue& cat, int k)
{
    if (!cat.DatFile || cat.SeEntry < 1 || k < 1 || k > cat.SeCount)
        throw StreamReadError();
    const auto bank = static_cast<size_t>(cat.SeEntry);
    const auto effect = static_cast<size_t>(k);
    return ReadRange(*cat.DatFile, static_cast<int64_t>(cat.DatPointer[bank]) + cat.SeOffset[effect], cat.SeSize[effect]);
}

} // namespace vu2
