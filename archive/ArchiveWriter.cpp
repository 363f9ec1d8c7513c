/*
 * Computes where each entry's data lands, then fills one zeroed buffer: first the data at those
 * starts, then the table records from offset 0, then an optional terminator.
 */
#include "archive/ArchiveWriter.h"

#include "catalogue/Catalogue.h"

#include <algorithm>
#include <cstring>

namespace vu2 {

namespace {
constexpr int64_t kDataStart = 2048;
} // namespace

std::vector<int64_t> EntryStarts(const std::vector<ArchiveEntry>& entries)
{
    std::vector<int64_t> starts;
    starts.reserve(entries.size() + 1);
    int64_t at = kDataStart;
    for (const ArchiveEntry& e : entries) {
        starts.push_back(at);
        // With the first entry at 2048 holding 100 bytes, the next entry starts at 4096.
        at = NextSector(at + static_cast<int64_t>(e.Data.size()));
    }
    starts.push_back(at);
    return starts;
}

Bytes WriteArchive(const std::vector<ArchiveEntry>& entries, ArchiveLayoutOptions options)
{
    const std::vector<int64_t> starts = EntryStarts(entries);
    const size_t records = entries.size() + (options.Terminator ? 1 : 0);
    // With no entries and a terminator, starts.back() is 2048, so the buffer is 2048 bytes. The
    // max only matters when the table outgrows the data.
    Bytes out(std::max(static_cast<size_t>(starts.back()), records * kTableRecordSize), 0);
    for (size_t i = 0; i < entries.size(); ++i)
        std::copy(entries[i].Data.begin(), entries[i].Data.end(), out.begin() + starts[i]);
    // Records are written after the data, so a table reaching past 2048 overwrites the entry bytes
    // there.
    for (size_t i = 0; i < entries.size(); ++i) {
        const ArchiveEntry& e = entries[i];
        uint8_t* record = out.data() + i * kTableRecordSize;
        StoreTableFields(record, {e.Type, static_cast<uint32_t>(e.Data.size()), e.Param});
        std::memcpy(record + kTableRecordFields, e.Rest.data(), e.Rest.size());
    }
    if (options.Terminator)
        StoreLE32(out.data() + entries.size() * kTableRecordSize, kTableTerminator);
    return out;
}

} // namespace vu2
