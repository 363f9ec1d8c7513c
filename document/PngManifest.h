#pragma once
// manifest.json of a PNG export: which image each PNG shows, how it was
// shown, and a hash of the pixels written, so an import puts back only what
// was edited.
#include "images/ImageDisplay.h"
#include "images/PngFile.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vu2 {

struct ManifestImage {
    std::string File; // the PNG's name inside the folder
    int Entry = 0;
    int Image = 0;
    int Depth = 16; // 4, 8 or 16
    int Palette = 0; // 0: none
    int ClutRow = 0;
    int Width = 0, Height = 0;
    bool Alpha = false;
    std::string Hash; // PixelHash of the picture written
    // FileHash of the PNG file written; empty in manifests of earlier versions.
    std::string PngHash;
    // Why the picture could not be read at the export; no PNG was written.
    std::string Skipped;

    ImageChoice Choice() const;
};

struct Manifest {
    std::string Source; // the game file's name, for the reader's information
    std::vector<ManifestImage> Images;
};

inline constexpr const char* kManifestName = "manifest.json";

// A hash of the pixels (colour and alpha): "xxh64:" and 16 hex digits, the
// XXH64 (seed 0) of every pixel's R, G, B and A bytes in row order. Given a
// hash recorded before (`like`), the hash is made the same way, so that it
// can be compared: manifests of earlier versions hold "fnv1a64:" hashes
// (FNV-1a over the same bytes), which are slower to make.
std::string PixelHash(const PngPicture& picture, std::string_view like = {});

// A hash of a whole file's bytes: "xxh64:" and 16 hex digits, XXH64 (seed 0).
// A PNG whose bytes hash as the export's did holds the pixels the export
// wrote, so the import need not decode it to know it is unchanged.
std::string FileHash(std::span<const uint8_t> bytes);

std::string WriteManifest(const Manifest& manifest);

// Any text is read safely: malformed JSON, missing or mistyped fields, PNG
// names that leave the folder, and numbers out of range are refused with a
// clear error.
Manifest ReadManifest(std::string_view text);

} // namespace vu2
