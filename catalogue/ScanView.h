#pragma once
// What the window shows after a file is read: the grid's rows and the lines
// of the lists, exactly as shown. Every reader of a kind of file fills it.
#include <array>
#include <string>
#include <vector>

namespace vu2 {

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

} // namespace vu2
