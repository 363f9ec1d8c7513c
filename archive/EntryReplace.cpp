#include "archive/EntryReplace.h"

#include "archive/Errors.h"
#include "archive/ReplacementFile.h"
#include "compression/LZSSFlag.h"

#include <algorithm>
#include <limits>

namespace vu2 {

namespace {

constexpr int64_t kRecordSize = 32;
// Size field, then parameter words 1..4, all little-endian, from byte 4 of the record.
constexpr int64_t kRecordSizeField = 4;

FileStream& LoadedFile(const Catalogue& cat)
{
    if (!cat.DatFile)
        throw Error("No file is loaded");
    return *cat.DatFile;
}

void CheckEntryNumber(const Catalogue& cat, int i)
{
    const int count = cat.EntriesListed();
    if (i < 1 || i > count)
        throw Error("Entry " + std::to_string(i) + " does not exist; the file lists "
                    + std::to_string(count) + " entries");
}

// Entry i's bytes must all lie in the file before anything is allocated or written.
void CheckEntryInFile(const Catalogue& cat, int i, int64_t fileSize)
{
    const auto n = static_cast<size_t>(i);
    if (static_cast<int64_t>(cat.DatPointer[n]) + cat.DatSize[n] > fileSize)
        throw StreamReadError();
}

void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

} // namespace

void ExtractEntry(const Catalogue& cat, int i, bool decode, const std::string& outPath)
{
    FileStream& file = LoadedFile(cat);
    CheckEntryNumber(cat, i);
    const auto n = static_cast<size_t>(i);
    if (decode && cat.DatCompressed[n] == 1) {
        WriteFileSafely(outPath, LZSSDecode(cat.EntryBytes(i)));
        return;
    }
    // Stored bytes go straight across, so a large entry needs no buffer of its size.
    CheckEntryInFile(cat, i, file.Size());
    ReplacementFile out(outPath);
    file.Seek(cat.DatPointer[n]);
    out.Out().CopyFrom(file, cat.DatSize[n]);
    out.Commit();
}

void ReplaceFileDat(Catalogue& cat, int index, std::span<const uint8_t> data,
                    uint16_t p1, uint16_t p2, uint16_t p3, uint16_t p4, const BackupOptions& options)
{
    FileStream& file = LoadedFile(cat);
    CheckEntryNumber(cat, index);
    if (data.size() > std::numeric_limits<uint32_t>::max())
        throw Error("The new data of entry " + std::to_string(index) + " (" + std::to_string(data.size())
                    + " bytes) does not fit the 32-bit size of an archive entry");
    const auto n = static_cast<size_t>(index);
    // A texture bank has no table: its records have fixed places, so only data
    // that fills the entry's slot exactly keeps every later record where the game looks.
    if ((cat.Kind == LoadedKind::ItemBank || cat.Kind == LoadedKind::FileBank) && data.size() != cat.DatSize[n])
        throw Error("Entry " + std::to_string(index) + " of a texture bank holds exactly " + std::to_string(cat.DatSize[n])
                    + " bytes; the new data has " + std::to_string(data.size()) + ". Nothing was written.");
    const int64_t fileSize = file.Size();
    CheckEntryInFile(cat, index, fileSize);
    const int64_t head = cat.DatPointer[n];
    const bool hasLater = cat.Kind != LoadedKind::RawPicture && index < cat.DatCount;
    // Bytes after the last entry's padded data are not part of the archive and
    // are dropped; later entries are carried over whole.
    int64_t tailStart = fileSize;
    if (hasLater)
        tailStart = std::min<int64_t>(cat.DatPointer[n + 1], fileSize);

    CheckBak(file, cat.DatFileName, options);

    // The archive stays as it is until the new one is complete and on disk:
    // the new file is streamed beside it and renamed over it at the end.
    ReplacementFile replacement(file.Path());
    Stream& out = replacement.Out();
    file.Seek(0);
    out.CopyFrom(file, head);
    out.WriteBuffer(data);
    PadTo2048(out);
    if (hasLater) {
        file.Seek(tailStart);
        out.CopyFrom(file, fileSize - tailStart);
    }
    if (cat.Kind == LoadedKind::Archive) {
        uint8_t record[12];
        const auto size = static_cast<uint32_t>(data.size());
        for (int b = 0; b < 4; ++b)
            record[b] = static_cast<uint8_t>(size >> (8 * b));
        PutU16(record + 4, p1);
        PutU16(record + 6, p2);
        PutU16(record + 8, p3);
        PutU16(record + 10, p4);
        out.Seek((index - 1) * kRecordSize + kRecordSizeField);
        out.WriteBuffer(record, sizeof record);
    }
    replacement.Commit();

    cat.DatSize[n] = static_cast<uint32_t>(data.size());
}

} // namespace vu2
