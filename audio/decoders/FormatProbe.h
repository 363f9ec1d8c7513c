#pragma once
// Chooses the decoder for a memory block or a file by its content: the sound
// effects reach the library as bare memory blocks with no name to go by.
#include "audio/AudioLibrary.h"
#include "audio/decoders/Decoder.h"

#include <memory>
#include <string_view>

namespace vu2::audio::detail {

enum class Container { kUnknown, kRiff, kAiff, kOgg, kFlac, kMpeg, kId3 };

// What the first bytes say; `head` holds up to the first 64 bytes.
Container SniffContainer(const uint8_t* head, size_t size);

// Core decoders first (MPEG, wav/aiff/ogg, tracker modules), then the loaded
// plug-ins. `ext` (lower case, with the dot, may be empty) only decides when
// the content does not: an MPEG file may start with junk, which a nameless
// block gets past when two frame headers follow each other. Modules render at
// `moduleRate`. On failure *error is kErrorFileForm, or the more precise code
// of the decoder that recognised the bytes but refused them.
std::unique_ptr<Decoder> OpenStreamDecoder(
    const std::shared_ptr<ByteSource>& source, std::string_view ext, uint32_t moduleRate, Handle* plugin, int* error);

// Tracker modules only.
std::unique_ptr<Decoder> OpenMusicDecoder(const std::shared_ptr<ByteSource>& source, uint32_t rate, int* error);

} // namespace vu2::audio::detail
