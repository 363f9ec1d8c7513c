#pragma once
// Builds archives and sound-effect banks in memory, laid out as the game lays
// them out: a table of 32-byte records closed by "dumm", the entries' data from
// offset 2048, each entry starting at a multiple of 2048.
#include "archive/ArchiveWriter.h"
#include "archive/TableRecord.h"
#include "base/ByteOrder.h"
#include "catalogue/Catalogue.h"
#include "compression/LZSSFlag.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace vu2::test {

// Bounds-checked, as a test that reads past its bytes must fail, not wander.
inline void PutLE32(Bytes& out, size_t at, uint32_t v)
{
    StoreLE32(&out.at(at + 3) - 3, v);
}
inline void PutLE16(Bytes& out, size_t at, uint16_t v)
{
    StoreLE16(&out.at(at + 1) - 1, v);
}
inline uint32_t GetLE32(const Bytes& in, size_t at)
{
    return LoadLE32(&in.at(at + 3) - 3);
}

// `n` bytes that differ from entry to entry, so a moved or cut entry shows.
inline Bytes Pattern(size_t n, uint8_t seed = 1)
{
    Bytes out(n);
    uint32_t x = seed * 2654435761u + 12345u;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return out;
}

using BuiltEntry = ArchiveEntry;

class ArchiveBuilder {
public:
    ArchiveBuilder& Add(uint32_t type, Bytes data, std::array<uint16_t, 4> p = {})
    {
        BuiltEntry e;
        e.Type = type;
        e.Data = std::move(data);
        e.Param = p;
        // Recognisable bytes 16-31, so a rewrite that touches them shows.
        for (size_t k = 0; k < e.Rest.size(); ++k)
            e.Rest[k] = static_cast<uint8_t>(0xA0 + m_entries.size() + k);
        m_entries.push_back(std::move(e));
        return *this;
    }

    // Stores the LZSS encoding of `plain`.
    ArchiveBuilder& AddCompressed(uint32_t type, const Bytes& plain, std::array<uint16_t, 4> p = {})
    {
        return Add(type, LZSSEncode(plain), p);
    }

    // No "dumm" after the records: the table runs on into whatever follows.
    ArchiveBuilder& WithoutTerminator()
    {
        m_terminator = false;
        return *this;
    }

    // Bytes after the last entry's data and its padding (which real archives do not have).
    ArchiveBuilder& Trailing(Bytes bytes)
    {
        m_trailing = std::move(bytes);
        return *this;
    }

    const std::vector<BuiltEntry>& Entries() const { return m_entries; }
    // Entry i (from 1), to change before building.
    BuiltEntry& At(int i) { return m_entries.at(static_cast<size_t>(i - 1)); }

    // Where each entry's data starts, 1-based like the catalogue (element 0
    // unused), then the end of the data area.
    std::vector<int64_t> Pointers() const
    {
        std::vector<int64_t> ptr = EntryStarts(m_entries);
        ptr.insert(ptr.begin(), 0);
        return ptr;
    }

    Bytes Build() const
    {
        Bytes out = WriteArchive(m_entries, {m_terminator});
        out.insert(out.end(), m_trailing.begin(), m_trailing.end());
        return out;
    }

private:
    std::vector<BuiltEntry> m_entries;
    bool m_terminator = true;
    Bytes m_trailing;
};

// A sound-effect bank: `pairs` (offset, length) written from offset 264 or
// 272, exactly as given (add the terminating (0, 0) pair yourself), in a bank
// of `size` bytes (0: just long enough for the table). A table at 264 needs a
// first offset other than 0; one at 272 leaves 0 at 264.
inline Bytes SoundBank(const std::vector<std::pair<uint32_t, uint32_t>>& pairs, bool tableAt264, size_t size = 0)
{
    const size_t start = tableAt264 ? 264 : 272;
    const size_t end = start + pairs.size() * 8;
    Bytes out = Pattern(std::max(size, end), 7);
    if (size != 0 && size < end)
        out.resize(end);
    if (!tableAt264)
        PutLE32(out, 264, 0);
    for (size_t k = 0; k < pairs.size(); ++k) {
        PutLE32(out, start + 8 * k, pairs[k].first);
        PutLE32(out, start + 8 * k + 4, pairs[k].second);
    }
    if (size != 0)
        out.resize(size);
    return out;
}

} // namespace vu2::test
