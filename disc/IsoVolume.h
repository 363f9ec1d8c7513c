#pragma once
// The ISO 9660 file system of a data track: the volume descriptors, and every
// file and folder of the primary tree with its CD-ROM XA attributes and the
// place of its directory record (which a rewrite changes).
#include "disc/TrackReader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vu2 {

// Where a directory record lies: sector of the track and byte within its user data.
struct RecordPlace {
    uint32_t Sector = 0;
    uint32_t Offset = 0;
};

struct DiscEntry {
    // "/DATA/GAME.DAT" as UTF-8 (bytes that are no UTF-8 read as Latin-1), the
    // version number dropped, unless the folder holds several versions of the
    // name: then each says its own ("/DATA/GAME.DAT;2").
    std::string Path;
    int Version = 0; // 0 when the name carries none
    bool Directory = false;
    uint32_t Size = 0;
    uint32_t Sector = 0; // first sector of the data
    int Form = 1; // 2: Mode 2 Form 2 (streamed audio or video) in all or some of its sectors
    uint16_t XaAttributes = 0; // 0 when the record carries none
    // An empty file record that Rock Ridge leaves where a folder nested too
    // deep was; the folder itself lies under /RR_MOVED. Never rewritten.
    bool Placeholder = false;
    RecordPlace Record;
};

// A file's record in another tree (the Joliet names).
struct AliasRecord {
    std::string Path; // as UTF-8, version number dropped
    uint32_t Size = 0;
    uint32_t Sector = 0;
    RecordPlace Record;
};

struct IsoVolume {
    uint32_t VolumeSpaceSize = 0;
    // Primary and supplementary descriptors: each states the volume's size.
    std::vector<uint32_t> DescriptorSectors;
    std::vector<DiscEntry> Entries; // depth first, folders before their contents
    std::vector<AliasRecord> Aliases;
    // Empty, or which tree of names beside the primary one is damaged and
    // why; files are then read by the primary tree, and not rewritten.
    std::string DamagedTree;
};

// Reads the file system; a clear error when it is damaged.
IsoVolume ReadIsoVolume(TrackReader& track);

// Sectors a file of `size` bytes occupies.
constexpr uint32_t SectorsFor(uint64_t size)
{
    return static_cast<uint32_t>((size + 2047) / 2048);
}

// XA attribute bits of a directory record.
constexpr uint16_t kXaForm2 = 0x1000;
constexpr uint16_t kXaInterleaved = 0x2000;

} // namespace vu2
