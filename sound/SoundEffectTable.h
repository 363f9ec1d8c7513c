#pragma once
// The sound-effect bank's table of offset and length pairs.
#include "archive/Catalogue.h"

#include <string>
#include <vector>

namespace vu2 {

// Reads the table of entry `index` of `file` into SeCount, SeOffset and SeSize,
// and appends one list line per effect to `lines`.
void DecodeSE(Stream& file, Catalogue& cat, int index, std::vector<std::string>& lines);

// The stored bytes of effect k (1-based) of the loaded file's bank: "Stream
// read error" when they reach past the end of the file.
Bytes EffectBytes(const Catalogue& cat, int k);

} // namespace vu2
