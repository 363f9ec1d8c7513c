#pragma once
// Where the data track of a disc image lies on disk: the file that holds it,
// its first byte, the size of its sectors, and whether another track follows
// it in the same file (then it cannot grow).
#include "disc/CueSheet.h"

#include <cstdint>
#include <string>

namespace vu2 {

struct DataTrack {
    std::string FilePath;
    int64_t StartByte = 0;
    int64_t SectorBytes = 2352; // 2352 raw sectors, 2048 user data only
    int Mode = 2; // 1 or 2; cooked sectors count as Mode 1
    int64_t Sectors = 0; // up to the next track in the file, or the file's end
    // The track after it in the same file, as "track 2 (AUDIO)"; empty when none.
    std::string FollowedBy;
};

// The data track of a `.cue` sheet, a 2048-byte `.iso`, or a bare `.bin`
// (raw sectors, the mode taken from the volume descriptor's sector).
DataTrack LocateDataTrack(const std::string& imagePath);

// Whether a file chosen to be opened is a disc image rather than a file of
// the game: a `.cue` or `.iso` by its name; a `.bin` only when it starts with
// the sync bytes of a raw sector, since entries taken out of an archive are
// saved as `.bin` as well.
bool IsDiscImageFile(const std::string& path);

// The folder the files a sheet names are in: the sheet's own, where links to
// it lead.
std::string SheetFolder(const std::string& sheet);

// The first data track of a parsed sheet whose files are in `folder`;
// `fileSize` answers the size of a file the sheet names.
DataTrack DataTrackOfSheet(
    const std::vector<CueTrack>& tracks, const std::string& folder, int64_t (*fileSize)(const std::string& path));

} // namespace vu2
