#pragma once
// A new image is read back by a second, independent ISO 9660 reader (libcdio
// and libiso9660) before it takes the old one's place: the file must be found
// where we put it, with its size and its bytes, or the old image stays.
#include "disc/DataTrack.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vu2 {

// A file as a replace wrote it.
struct WrittenFile {
    std::string Path; // "/DATA/GAME.DAT", for messages and to tell names apart
    // The first sector of each folder on the way to the file, below the root.
    // Folders are found by their place, not their names: where Rock Ridge
    // names exist, the second reader lists those.
    std::vector<uint32_t> Folders;
    uint32_t Sector = 0;
    std::span<const uint8_t> Data;
};

// Checks that the data track in `image`, laid out as `layout` says, lists
// `file` at its sector with exactly its bytes; an Error saying what the
// second reader finds otherwise. Raw sectors are read through the library's
// cue sheet driver, by a sheet in a private temporary folder that names the
// file; a track that does not start its file is copied there first.
void CheckReadBack(const std::string& image, const DataTrack& layout, const WrittenFile& file);

} // namespace vu2
