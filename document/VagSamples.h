#pragma once
// The PlayStation release's sound samples: its "VAG Body" entries split into
// samples (by the header entry paired with each, else at the end flags),
// listed on the Sound page, decoded for playing and saving, and one sample
// replaced with the bank's header and body rewritten together.
#include "archive/EntryReplace.h"
#include "catalogue/Catalogue.h"
#include "catalogue/ScanView.h"
#include "document/LoadedFile.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vu2 {

// The rate a sample plays at when nothing in the file gives one.
inline constexpr uint32_t kDefaultVagRate = 22050;

// After a scan of the PlayStation release: pairs each "VAG Body" entry with
// the header entry before it ("VAG Header", or a "VAG Config" that reads as
// a header) and fills cat.VagSamples, one "VAG #n" line per sample in
// view.EffectLines, and enables the Sound page. A body whose header does not
// read (or lies about the body) is split at its end flags. A body whose
// samples are not the chip's ADPCM lists none and enables nothing; why is
// kept in cat.VagBodiesRefused.
void ListVagSamples(Stream& file, Catalogue& cat, ScanView& view);

// The stored ADPCM blocks of sample n (from 1).
Bytes VagSampleBytes(const Catalogue& cat, int n);

// Sample n decoded to 16-bit PCM.
std::vector<int16_t> DecodeVagSample(const Catalogue& cat, int n);

// Samples as a bank stores them: a silent block first, as the chip's
// samples start (unless the sound starts with a block's worth of silence,
// as one saved from a sample does), then the encoded sound ending in an
// end block.
Bytes EncodeVagSample(std::span<const int16_t> pcm);

// What a file brings for a sample: a .VAG file's blocks as they are (by
// its "VAGp"), any other sound file (WAV, read by libsndfile) mixed down to
// one channel, converted to `rate` and encoded (EncodeVagSample).
Bytes VagBlocksFromFile(std::span<const uint8_t> bytes, uint32_t rate);

// Sample n as a file at `rate`: a 16-bit mono WAV, or a .VAG with its header.
Bytes VagSampleFile(const Catalogue& cat, int n, uint32_t rate, bool asVag);

// "vag-NNN.wav" or "vag-NNN.vag".
std::string VagSampleFileName(int n, bool asVag);

// Puts the ADPCM `blocks` in place of sample n (from 1): the body entry with
// the later samples moved and, when the body has a header, the header's size
// table, written in one rewrite with one backup and read back before it
// replaces the file (every other sample byte for byte). The original's loop
// flags are kept: its last block's end and repeat flags go to the new last
// block, a loop start stays at its block (the last one when the new sample is
// shorter); other blocks lose theirs. A header that names more samples than
// it can hold, or sizes past the body, is refused before anything is
// written. False when the sample holds these bytes already: then `write` is
// not called. Both entries go to one call of `write` (Document's transaction).
bool ReplaceVagSample(const Catalogue& cat, int n, std::span<const uint8_t> blocks, const EntryRewrite& write);

// "VAG #n" is not in the file's list: an Error saying the range, and why
// any "VAG Body" lists nothing.
void CheckVagSample(const Catalogue& cat, int n);

// Why "VAG Body" entries list no samples, as " (entry 13 is not a
// PlayStation sound bank body: ...)" to end a message; empty when none was
// refused.
std::string RefusedBodiesNote(const Catalogue& cat);

} // namespace vu2
