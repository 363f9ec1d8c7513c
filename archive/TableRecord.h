#pragma once
// One record of an archive's table, as it lies in the file: the entry's type
// code, its size and four parameter words, all little-endian, then 16 bytes
// nothing reads. The scanner, the rewrite, the test builder and the sample
// tool all go through this one description.
#include "base/ByteOrder.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vu2 {

struct TableRecordLayout {
    uint8_t Type[4];
    uint8_t Size[4];
    uint8_t Param[4][2];
    uint8_t Rest[16];
};
static_assert(sizeof(TableRecordLayout) == 32, "an archive's table records are 32 bytes");

inline constexpr size_t kTableRecordSize = sizeof(TableRecordLayout);
// The bytes that carry numbers: a reader needs no more of a record.
inline constexpr size_t kTableRecordFields = offsetof(TableRecordLayout, Rest);
// The four ASCII bytes "dumm" in the type field end the table.
inline constexpr uint32_t kTableTerminator = 0x6D6D7564;

struct TableFields {
    uint32_t Type = 0;
    uint32_t Size = 0;
    std::array<uint16_t, 4> Param{};
};

// Reads the kTableRecordFields bytes at `record`.
inline TableFields LoadTableFields(const uint8_t* record)
{
    TableFields f;
    f.Type = LoadLE32(record + offsetof(TableRecordLayout, Type));
    f.Size = LoadLE32(record + offsetof(TableRecordLayout, Size));
    for (size_t k = 0; k < f.Param.size(); ++k)
        f.Param[k] = LoadLE16(record + offsetof(TableRecordLayout, Param) + 2 * k);
    return f;
}

// Writes the kTableRecordFields bytes at `record`; the rest stays as it is.
inline void StoreTableFields(uint8_t* record, const TableFields& f)
{
    StoreLE32(record + offsetof(TableRecordLayout, Type), f.Type);
    StoreLE32(record + offsetof(TableRecordLayout, Size), f.Size);
    for (size_t k = 0; k < f.Param.size(); ++k)
        StoreLE16(record + offsetof(TableRecordLayout, Param) + 2 * k, f.Param[k]);
}

} // namespace vu2
