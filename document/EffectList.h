#pragma once
// The loaded archive's sound effects: the bank's table taken into the
// catalogue, and one effect's bytes for playing or saving.
#include "catalogue/Catalogue.h"

#include <string>
#include <vector>

namespace vu2 {

// Reads the table of the bank in entry `index` of `file` into SeCount,
// SeOffset and SeSize, and appends one list line per effect to `lines`.
void DecodeSE(Stream& file, Catalogue& cat, int index, std::vector<std::string>& lines);

// The stored bytes of effect k (1-based) of the loaded file's bank: "Stream
// read error" when they reach past the end of the file.
Bytes EffectBytes(const Catalogue& cat, int k);

// The file name extension for an effect's bytes, by what they hold: "wav"
// (a RIFF WAVE file), "vag" (a PlayStation ADPCM file) or "bin".
std::string EffectExtension(const Bytes& bytes);

} // namespace vu2
