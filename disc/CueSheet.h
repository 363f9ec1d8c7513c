#pragma once
// The cue sheet of a BIN/CUE image: which file each track lies in, its kind
// and where it starts.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vu2 {

enum class TrackMode { Audio, Mode1Raw, Mode2Raw, Mode1Cooked, Other };

struct CueTrack {
    int Number = 0;
    std::string File; // as the sheet names it, relative to the sheet's folder
    TrackMode Mode = TrackMode::Other;
    std::string ModeText; // "MODE2/2352", as written
    // Frames from the start of File: INDEX 00 (pregap) and INDEX 01; -1 when absent.
    int64_t Index0 = -1;
    int64_t Index1 = -1;
};

// Every track of the sheet in order; a clear error for a sheet that names no
// track, a track without a file, or a time that is no mm:ss:ff.
std::vector<CueTrack> ParseCueSheet(std::string_view text);

// Bytes per frame of a track in its file.
int64_t FrameBytes(TrackMode mode);

} // namespace vu2
