#pragma once
// The sound-effect bank's table of offset and length pairs.
#include "archive/Catalogue.h"

#include <string>
#include <vector>

namespace vu2 {

// Reads the table of entry `index` of `file` into SeCount, SeOffset and SeSize,
// and appends one list line per effect to `lines`.
void DecodeSE(Stream& file, Catalogue& cat, int index, std::vector<std::string>& lines);

} // namespace vu2
