#pragma once
// Lays out a whole archive as the game does: the table of 32-byte records
// from offset 0, closed by "dumm", and each entry's data from 2048 on, every
// entry starting at a multiple of 2048. The sample tool and the test builders
// write their archives through it, so there is one writer to trust.
#include "archive/TableRecord.h"
#include "base/Stream.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vu2 {

struct ArchiveEntry {
    uint32_t Type = 0;
    Bytes Data; // stored bytes: an entry meant to be compressed is encoded already
    std::array<uint16_t, 4> Param{};
    std::array<uint8_t, kTableRecordSize - kTableRecordFields> Rest{}; // nothing reads these
};

struct ArchiveLayoutOptions {
    // Without it the table runs on into whatever follows, as in a damaged file.
    bool Terminator = true;
};

// Where each entry's data starts (from 2048, in 2048-byte steps), then the end
// of the data area.
std::vector<int64_t> EntryStarts(const std::vector<ArchiveEntry>& entries);

// The archive's bytes. A table of more than 63 records reaches into the data
// area and is written over it; callers that build such tables keep those
// entries empty.
Bytes WriteArchive(const std::vector<ArchiveEntry>& entries, ArchiveLayoutOptions options = {});

} // namespace vu2
