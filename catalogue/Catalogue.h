#pragma once
// What is known about the loaded file: its entries, and the images, palettes,
// music tracks and sound effects derived from them. Every table is numbered
// from 1, like the rows of the grid and the lines of the lists (line k-1 shows
// element k).
#include "base/FileIdentity.h"
#include "base/Stream.h"

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vu2 {

// Which reader filled the catalogue; commands that write decide by this,
// never by the file's size.
enum class LoadedKind { None, Archive, ItemBank, FileBank, RawPicture };

// A table numbered 1..Capacity. Texture banks may hold more records than the
// archive's 99, so a table can be grown for them.
template <typename T, size_t Capacity> class Table1 {
public:
    Table1()
        : m_items(Capacity + 1)
    {
    }

    T& operator[](size_t n) { return m_items.at(Check(n)); }
    const T& operator[](size_t n) const { return m_items.at(Check(n)); }

    size_t Capacity1() const { return m_items.size() - 1; }
    void EnsureCapacity(size_t n)
    {
        if (n + 1 > m_items.size())
            m_items.resize(n + 1);
    }

private:
    size_t Check(size_t n) const
    {
        if (n == 0 || n >= m_items.size())
            throw std::out_of_range("catalogue index " + std::to_string(n) + " out of range");
        return n;
    }
    std::vector<T> m_items;
};

constexpr size_t kMaxEntries = 99;
constexpr size_t kMaxEffects = 255;

// One sample of a PlayStation sound bank: where it lies in its "VAG Body"
// entry, and which program and tone play it (-1 when the bank does not say).
struct VagSampleSpot {
    int Body = 0; // the "VAG Body" entry
    int Header = 0; // the entry paired with it as its header; 0 for none
    bool FromHeader = false; // placed by the header's size table, else split at end flags
    int InBank = 0; // from 0, in the body's order
    uint32_t Offset = 0; // within the body entry
    uint32_t Size = 0;
    int Program = -1;
    int Tone = -1;
};

enum ImageKindCode : uint8_t {
    kImageTim = 0, // pixel block that takes its colours from a palette entry
    kImageRaw = 1, // 320x240 picture of 16-bit pixels
    kImageSelfContained = 4, // picture inside a "Compress Data" entry, with or without its own colours
};

struct Catalogue {
    // File state
    bool FileLoaded = false;
    std::unique_ptr<FileStream> DatFile;
    std::string DatFileName;
    LoadedKind Kind = LoadedKind::None;
    // Opened for reading only, because the system refused writing (or the file
    // is marked read-only): it can be browsed, and every write is refused.
    bool ReadOnly = false;
    // The files the loaded file was taken out of (a disc image's sheet and
    // track file): no command may write onto them any more than onto the
    // loaded file itself.
    FilesInUse Containers;
    // How messages name the loaded file when DatFileName is a working copy
    // ("IMAGE:/PATH"); empty otherwise. Like Containers, it outlives the
    // reopening after a rewrite and is set by whoever opens a new file.
    std::string ShownName;
    // The selectors an archive was last scanned with, so the new file of a
    // rewrite can be read back exactly as the loaded one was.
    int ScanGame = 1;
    int ScanMode = 0;

    // Entry table
    int32_t DatCount = 0;
    Table1<uint32_t, kMaxEntries> DatType;
    Table1<uint32_t, kMaxEntries> DatSize;
    Table1<uint16_t, kMaxEntries> DatP1, DatP2, DatP3, DatP4;
    Table1<uint32_t, kMaxEntries> DatPointer;
    Table1<uint8_t, kMaxEntries> DatCompressed;

    // Background music
    Table1<uint16_t, kMaxEntries> BgmEntry;
    uint16_t BgmCount = 0;

    // Images
    Table1<uint16_t, kMaxEntries> ImageX, ImageY, ImageW, ImageH;
    Table1<uint8_t, kMaxEntries> ImageCompressed, ImageKind, ImageTiled;
    Table1<uint16_t, kMaxEntries> ImageEntry;
    Table1<uint8_t, kMaxEntries> ImageHasClut;
    Table1<uint32_t, kMaxEntries> ImageClutOffset;
    uint16_t ImageCount = 0;

    // Palettes
    Table1<uint16_t, kMaxEntries> PalX, PalY, PalW, PalH;
    Table1<uint8_t, kMaxEntries> PalCluts4, PalCluts8;
    Table1<uint16_t, kMaxEntries> PalEntry;
    uint16_t PalCount = 0;

    // Sound effects
    uint8_t SeCount = 0;
    Table1<uint32_t, kMaxEffects> SeOffset;
    Table1<uint32_t, kMaxEffects> SeSize;
    int32_t SeEntry = 0;

    // PlayStation sound samples, numbered from 1 across every bank in entry
    // order (VagSamples[n - 1] is "VAG #n").
    std::vector<VagSampleSpot> VagSamples;
    // Why each "VAG Body" entry that is no sound bank's body lists nothing
    // ("entry 13 is not ...: the block at byte 0 has filter 5").
    std::vector<std::string> VagBodiesRefused;

    // The stored bytes of entry i: "Stream read error" when they reach past the file.
    Bytes EntryBytes(int i) const;
    // A bare picture is entry 1 and image 1, whatever counts an earlier file
    // left in the tables; every command numbers entries and images by these.
    int EntriesListed() const { return Kind == LoadedKind::RawPicture ? 1 : DatCount; }
    int ImagesListed() const { return Kind == LoadedKind::RawPicture ? 1 : ImageCount; }
    // "Image N does not exist; ..." unless 1 <= n <= ImagesListed().
    void CheckImageListed(int n) const;
    // Grows the entry, image and palette tables for an opener that lists more than 99.
    void EnsureEntryCapacity(size_t entries);
};

// "0x" and upper-case hexadecimal digits, at least four.
std::string HexCell(uint32_t value);

// The next multiple of 2048 at or after `position`.
constexpr int64_t NextSector(int64_t position)
{
    return (position + 2047) / 2048 * 2048;
}

// Writes zero bytes until the stream's position is a multiple of 2048.
void PadTo2048(Stream& stream);

} // namespace vu2
