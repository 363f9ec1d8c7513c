#pragma once
// A PlayStation-style disc image of our own making: one CD-ROM XA data track
// (raw 2352-byte Mode 2 sectors with an ISO 9660 file system) and a CD audio
// track, for trying the disc commands and for the tests.
#include "base/Stream.h"

#include <string>
#include <vector>

namespace samples {

using vu2::Bytes;

struct DiscFile {
    std::string Folder; // "" for the root, else one folder name below it
    std::string Name; // "GAME.DAT"
    Bytes Data;
    // A stream of Form 2 sectors (2324 bytes of data each); the record's size
    // counts 2048 bytes per sector, as the discs do.
    bool Form2 = false;
};

// The data track: system area, volume descriptors, path tables, the root
// and its folders, then every file in the order given.
Bytes DataTrackImage(const std::vector<DiscFile>& files);

// `sectors` sectors of 16-bit stereo CD audio (a soft tone).
Bytes AudioTrackImage(int sectors);

} // namespace samples
