/*
 * Finds where a disc image's data track lies on disk. A .cue sheet of at most 1 MiB is read and
 * parsed. DataTrackOfSheet then takes its first readable data track, places its file in the
 * sheet's real folder, and ends it at the next track in that file or at the file's end. A .iso is
 * read as 2048-byte Mode 1 sectors. Any other name is read as raw 2352-byte sectors, with the mode
 * byte taken from sector 16. IsDiscImageFile decides whether a chosen file is handled this way at
 * all.
 */
#include "disc/DataTrack.h"

#include "base/Errors.h"
#include "base/Stream.h"
#include "disc/SectorCodes.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

namespace vu2 {

namespace {

std::string LowerExtension(const std::string& path)
{
    // The extension keeps its dot and is empty when there is none; lower-casing lets ".CUE" match.
    std::string ext = fs::path(path).extension().string();
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// A pipe or a device is refused before it is opened: opening a pipe would
// wait for a writer, and neither has sectors to seek to.
void RequireRegularFile(const std::string& path)
{
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // When status fails, as for a missing file, nothing is thrown here; the open that follows
    // reports the error.
    if (!ec && fs::exists(st) && !fs::is_regular_file(st))
        throw Error("Cannot open file \"" + path
            + "\". It is not a regular file (a folder, a pipe or a device); a disc image must be a file.");
}

// This is the fileSize given to DataTrackOfSheet for the files a sheet names.
int64_t SizeOfFile(const std::string& path)
{
    RequireRegularFile(path);
    FileStream f(path, FileStream::Mode::OpenRead);
    return f.Size();
}

// A cue sheet is a few lines; anything far larger is not one.
constexpr int64_t kMaxSheetBytes = 1 << 20;

} // namespace

DataTrack DataTrackOfSheet(
    const std::vector<CueTrack>& tracks, const std::string& folder, int64_t (*fileSize)(const std::string& path))
{
    const auto data = std::find_if(tracks.begin(), tracks.end(), [](const CueTrack& t) {
        return t.Mode == TrackMode::Mode1Raw || t.Mode == TrackMode::Mode2Raw || t.Mode == TrackMode::Mode1Cooked;
    });
    // Tracks of an unknown mode are only reported when no track is in a readable data mode.
    if (data == tracks.end()) {
        const auto other
            = std::find_if(tracks.begin(), tracks.end(), [](const CueTrack& t) { return t.Mode == TrackMode::Other; });
        if (other != tracks.end())
            throw Error("Track " + std::to_string(other->Number) + " is " + other->ModeText
                + ", which is not read; data tracks must be MODE1/2352, MODE2/2352 or MODE1/2048");
        throw Error("The cue sheet names no data track");
    }
    DataTrack track;
    track.FilePath = (fs::path(folder) / data->File).string();
    track.SectorBytes = FrameBytes(data->Mode);
    track.Mode = data->Mode == TrackMode::Mode2Raw ? 2 : 1;
    // For example, INDEX 01 at 150 frames with 2352-byte sectors starts the track at byte 352800.
    track.StartByte = data->Index1 * track.SectorBytes;
    int64_t end = fileSize(track.FilePath);
    // Only a later track in the same file can cut the data track short; tracks in other files are
    // not considered.
    const auto next = std::find_if(data + 1, tracks.end(), [&](const CueTrack& t) { return t.File == data->File; });
    if (next != tracks.end()) {
        // A following track's pregap, when it has one, ends the data track, so the pregap is not
        // read as data.
        const int64_t nextStart = next->Index0 >= 0 ? next->Index0 : next->Index1;
        if (nextStart < data->Index1)
            throw Error("The cue sheet is damaged: its tracks are out of order (track " + std::to_string(next->Number)
                + " starts before track " + std::to_string(data->Number) + " in \"" + data->File + "\")");
        end = std::min(end, nextStart * track.SectorBytes);
        track.FollowedBy = "track " + std::to_string(next->Number) + " (" + next->ModeText + ")";
    }
    if (end < track.StartByte)
        throw Error("The cue sheet is damaged: track " + std::to_string(data->Number) + " starts past the end of \""
            + track.FilePath + "\"");
    // A partial sector at the end is dropped: 5000 bytes past the start with 2352-byte sectors
    // give 2 sectors.
    track.Sectors = (end - track.StartByte) / track.SectorBytes;
    return track;
}

std::string SheetFolder(const std::string& sheet)
{
    // A sheet's files lie beside the sheet itself, not beside a link to it.
    std::error_code ec;
    // If canonical fails, the path as given is used instead.
    const fs::path real = fs::canonical(sheet, ec);
    return (ec ? fs::path(sheet) : real).parent_path().string();
}

DataTrack LocateDataTrack(const std::string& imagePath)
{
    const std::string ext = LowerExtension(imagePath);
    RequireRegularFile(imagePath);
    if (ext == ".cue") {
        FileStream sheet(imagePath, FileStream::Mode::OpenRead);
        // The size is checked before the whole file is read into memory.
        if (sheet.Size() > kMaxSheetBytes)
            throw Error("\"" + imagePath + "\" is too large to be a cue sheet");
        const Bytes text = ReadRange(sheet, 0, sheet.Size());
        const auto tracks = ParseCueSheet({reinterpret_cast<const char*>(text.data()), text.size()});
        return DataTrackOfSheet(tracks, SheetFolder(imagePath), SizeOfFile);
    }
    DataTrack track;
    track.FilePath = imagePath;
    FileStream file(imagePath, FileStream::Mode::OpenRead);
    const int64_t size = file.Size();
    if (ext == ".iso") {
        track.SectorBytes = 2048;
        track.Mode = 1;
    } else {
        // A bare .bin holds raw sectors; its mode is the volume descriptor's.
        uint8_t mode = 2;
        if (size >= 17 * 2352) {
            file.Seek(16 * 2352 + 15);
            file.ReadBuffer(&mode, 1);
        }
        track.Mode = mode == 1 ? 1 : 2;
    }
    track.Sectors = size / track.SectorBytes;
    return track;
}

bool IsDiscImageFile(const std::string& path)
{
    const std::string ext = LowerExtension(path);
    if (ext == ".cue" || ext == ".iso")
        return true;
    if (ext != ".bin")
        return false;
    try {
        std::error_code ec;
        if (!fs::is_regular_file(path, ec))
            return false; // a pipe would be waited on; the usual open refuses it
        FileStream file(path, FileStream::Mode::OpenRead);
        uint8_t head[12] = {};
        // A file too short to hold the 12 bytes given to StartsWithSectorSync is not an image.
        if (file.Size() < static_cast<int64_t>(sizeof head))
            return false;
        file.ReadBuffer(head, sizeof head);
        return StartsWithSectorSync(head);
    } catch (const Error&) {
        // Unreadable: the usual open reports why.
        return false;
    }
}

} // namespace vu2
