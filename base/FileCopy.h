#pragma once
// Whole-file copies at the speed of the disk: the kernel copies (sharing
// extents where the file system can), holes stay holes, nothing passes
// through our memory. Backups of large disc images depend on it.
#include "base/Stream.h"

namespace vu2 {

// Makes `to` (a new, empty file) a copy of the first `size` bytes of `from`.
// "Stream write error" naming `to`'s reported name when the copy fails.
void CopyWholeFile(FileStream& from, FileStream& to, int64_t size);

} // namespace vu2
