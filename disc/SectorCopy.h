#pragma once
// Copying an unchanged stretch of one file into another at the same offset,
// by the kernel where it can (no pass through our memory, shared blocks on
// file systems that have them) and leaving holes of a sparse file as holes.
#include "base/Stream.h"

namespace vu2 {

// Copies bytes [offset, offset + count) of `source` to the same place in `target`.
// Holes are skipped: the caller sets the target's size at the end.
void CopySectors(FileStream& source, FileStream& target, int64_t offset, int64_t count);

} // namespace vu2
