#pragma once
// Reads an archive's table of 32-byte records, classifies every entry for the
// selected release and derives the image, palette, music and effect lists.
#include "archive/Catalogue.h"

#include <array>
#include <string>
#include <vector>

namespace vu2 {

enum class Platform { PC = 0, PS1 = 1 };

// What the window shows after a scan, exactly as the grid and lists show it.
struct ScanView {
    // Rows[i - 1] holds the five cells of grid row i (entry i); an empty string is an empty cell.
    std::vector<std::array<std::string, 5>> Rows;
    std::vector<std::string> ImageLines; // ListImages
    std::vector<std::string> PaletteLines; // FilePalSel
    std::vector<std::string> MusicLines; // ListBGM
    std::vector<std::string> EffectLines; // ListSE
    bool EnableImageB = false;
    bool EnableSoundB = false;
    bool EnableEffectButtons = false; // "Extract" and "Extract All" of the effect list
};

// Scans the table of `file` (the loaded file) into `cat` and `view`: every
// list but the effects, whose bank the table only points at (cat.SeEntry).
// `gameIndex` and `modeIndex` are the item indexes of the game and platform
// selectors; only game 1 is scanned. A read past the end of the file throws
// "Stream read error" and leaves in `view` the rows and lines added before it.
void ScanArchiveTable(Stream& file, int gameIndex, int modeIndex, Catalogue& cat, ScanView& view);

} // namespace vu2
