/*
 * Out-of-line members of Catalogue, plus the hexadecimal cell text and sector padding that readers
 * and writers of the archive share.
 */
#include "catalogue/Catalogue.h"

#include "base/Errors.h"

#include <cstdio>
#include <string>

namespace vu2 {

Bytes Catalogue::EntryBytes(int i) const
{
    // With no file open there is nothing to read, so this reports the same error as bytes past the
    // end; an index outside 1..capacity throws out_of_range from Table1.
    if (!DatFile)
        throw StreamReadError();
    return ReadRange(*DatFile, DatPointer[static_cast<size_t>(i)], DatSize[static_cast<size_t>(i)]);
}

// Tables only ever grow: asking for 150 lets every per-entry table take indexes 1..150, and a
// smaller request changes nothing.
void Catalogue::EnsureEntryCapacity(size_t entries)
{
    for (auto* t : {&DatType, &DatSize, &DatPointer})
        t->EnsureCapacity(entries);
    for (auto* t : {&DatP1, &DatP2, &DatP3, &DatP4, &BgmEntry, &ImageX, &ImageY, &ImageW, &ImageH, &ImageEntry, &PalX,
             &PalY, &PalW, &PalH, &PalEntry})
        t->EnsureCapacity(entries);
    for (auto* t : {&DatCompressed, &ImageCompressed, &ImageKind, &ImageTiled, &ImageHasClut, &PalCluts4, &PalCluts8})
        t->EnsureCapacity(entries);
    ImageClutOffset.EnsureCapacity(entries);
}

std::string HexCell(uint32_t value)
{
    char text[16];
    // Values over 0xFFFF just widen ("0x12345"); sixteen bytes hold "0x", eight digits and the
    // terminator.
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

void PadTo2048(Stream& stream)
{
    static const uint8_t zeros[2048] = {};
    // Position 2049 gives 4096 - 2049 = 2047 zeros; an aligned position gives none, so the gap
    // never exceeds the buffer.
    const int64_t gap = NextSector(stream.Position()) - stream.Position();
    stream.Write(zeros, static_cast<size_t>(gap));
}

void Catalogue::CheckImageListed(int n) const
{
    if (n < 1 || n > ImagesListed())
        throw Error("Image " + std::to_string(n) + " does not exist; the file lists " + std::to_string(ImagesListed())
            + " images");
}

} // namespace vu2
