/*
 * Lays out the sample containers as byte buffers: archives (through vu2::WriteArchive),
 * sound-effect banks with their offset-and-length tables, and texture banks of fixed-size records,
 * together with little-endian append and store helpers.
 */
#include "tools/SampleFiles.h"

#include "archive/ArchiveWriter.h"
#include "base/ByteOrder.h"

#include <algorithm>
#include <stdexcept>

namespace samples {

namespace {

constexpr size_t kSector = 2048;

} // namespace

void PutU16(Bytes& out, uint16_t v)
{
    vu2::AppendLE16(out, v);
}
void PutU32(Bytes& out, uint32_t v)
{
    vu2::AppendLE32(out, v);
}
void SetU32(Bytes& out, size_t at, uint32_t v)
{
    // Taking the address of the fourth byte through at() makes the call throw std::out_of_range
    // unless `out` already holds at least at + 4 bytes.
    vu2::StoreLE32(&out.at(at + 3) - 3, v);
}

Bytes Archive(const std::vector<ArchiveEntry>& entries)
{
    // The data area starts at 2048 whatever the table's length.
    if ((entries.size() + 1) * vu2::kTableRecordSize > kSector)
        throw std::invalid_argument("too many entries for one table sector");
    std::vector<vu2::ArchiveEntry> laid;
    for (const ArchiveEntry& e : entries) {
        vu2::ArchiveEntry entry{e.Type, e.Data, {e.P1, e.P2, e.P3, e.P4}, {}};
        // The tag fills the record's remaining bytes from the start and is cut to their size; any
        // bytes it leaves stay zero.
        std::copy_n(e.Tag.begin(), std::min(e.Tag.size(), entry.Rest.size()), entry.Rest.begin());
        laid.push_back(std::move(entry));
    }
    return vu2::WriteArchive(laid);
}

Bytes EffectBank(const std::vector<Bytes>& effects, bool tableAt264)
{
    const size_t tableStart = tableAt264 ? 264 : 272;
    // The extra eight bytes are the terminating pair, which stays zero and so has length 0.
    const size_t tableEnd = tableStart + (effects.size() + 1) * 8;
    Bytes out(tableEnd, 0);
    const char id[] = "VU2VU SAMPLE EFFECT BANK";
    std::copy(id, id + sizeof id - 1, out.begin());
    // Each effect starts on a 16-byte boundary. With the table at 264 and two effects, the table
    // ends at 288, which is where the first effect starts; if that effect has 100 bytes, the
    // second starts at 400. With the table at 272, the first effect starts at 304.
    size_t at = (tableEnd + 15) / 16 * 16;
    for (size_t k = 0; k < effects.size(); ++k) {
        out.resize(at, 0);
        SetU32(out, tableStart + k * 8, static_cast<uint32_t>(at));
        SetU32(out, tableStart + k * 8 + 4, static_cast<uint32_t>(effects[k].size()));
        out.insert(out.end(), effects[k].begin(), effects[k].end());
        at = (out.size() + 15) / 16 * 16;
    }
    return out;
}

Bytes TextureBank(const std::vector<std::pair<Bytes, Bytes>>& records, size_t recordSize)
{
    Bytes out;
    for (const auto& [pixels, palette] : records) {
        if (pixels.size() + palette.size() > recordSize)
            throw std::invalid_argument("texture record too large");
        const size_t start = out.size();
        out.insert(out.end(), pixels.begin(), pixels.end());
        out.insert(out.end(), palette.begin(), palette.end());
        // Pads each record with zeros up to `recordSize`, so record k always starts at k *
        // recordSize.
        out.resize(start + recordSize, 0);
    }
    return out;
}

} // namespace samples
