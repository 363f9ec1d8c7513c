#include "archive/EntryReplace.h"

#include "archive/ArchiveSession.h"
#include "archive/TableRecord.h"
#include "base/Errors.h"
#include "base/ReplacementFile.h"
#include "compression/LZSSFlag.h"

#include <algorithm>
#include <limits>

namespace vu2 {

namespace {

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
        throw Error(
            "Entry " + std::to_string(i) + " does not exist; the file lists " + std::to_string(count) + " entries");
}

// Entry i's bytes must all lie in the file before anything is allocated or written.
void CheckEntryInFile(const Catalogue& cat, int i, int64_t fileSize)
{
    const auto n = static_cast<size_t>(i);
    if (static_cast<int64_t>(cat.DatPointer[n]) + cat.DatSize[n] > fileSize)
        throw StreamReadError();
}

} // namespace

void ExtractEntry(const Catalogue& cat, int i, bool decode, const std::string& outPath)
{
    FileStream& file = LoadedFile(cat);
    CheckEntryNumber(cat, i);
    const auto n = static_cast<size_t>(i);
    if (decode && cat.DatCompressed[n] == 1) {
        WriteFileSafely(outPath, LZSSDecode(cat.EntryBytes(i)), LoadedFileInUse(cat));
        return;
    }
    // Stored bytes go straight across, so a large entry needs no buffer of its size.
    CheckEntryInFile(cat, i, file.Size());
    ReplacementFile out(outPath, LoadedFileInUse(cat));
    file.Seek(cat.DatPointer[n]);
    out.Out().CopyFrom(file, cat.DatSize[n]);
    out.Commit();
}

StoredEntry StoredEntryData(const Catalogue& cat, int index, Bytes given, EncodeRule rule)
{
    CheckEntryNumber(cat, index);
    StoredEntry stored;
    stored.GivenSize = given.size();
    if (cat.DatCompressed[static_cast<size_t>(index)] != 1) {
        stored.Data = std::move(given);
        return stored;
    }
    // Encoding bytes that are already encoded would store them twice over
    // and the entry would decode to its old stored bytes.
    if (rule == EncodeRule::Never || (rule == EncodeRule::Detect && IsLZSSEncoded(given))) {
        stored.How = rule == EncodeRule::Never ? StoredEntry::Form::AsGiven : StoredEntry::Form::AlreadyEncoded;
        stored.Data = std::move(given);
        return stored;
    }
    stored.How = StoredEntry::Form::Encoded;
    stored.Data = LZSSEncode(given);
    return stored;
}

std::string StoredEntryNote(const StoredEntry& stored)
{
    const auto hex = [](size_t n) {
        return HexCell(static_cast<uint32_t>(std::min<size_t>(n, std::numeric_limits<uint32_t>::max())));
    };
    switch (stored.How) {
    case StoredEntry::Form::Plain:
        break;
    case StoredEntry::Form::AlreadyEncoded:
        return "stored as given: already LZSS-encoded";
    case StoredEntry::Form::AsGiven:
        return "stored as given";
    case StoredEntry::Form::Encoded:
        return "LZSS-encoded: " + hex(stored.GivenSize) + " -> " + hex(stored.Data.size()) + " bytes";
    }
    return {};
}

void ReplaceFileDat(Catalogue& cat, int index, std::span<const uint8_t> data, uint16_t p1, uint16_t p2, uint16_t p3,
    uint16_t p4, const BackupOptions& options)
{
    FileStream& file = LoadedFile(cat);
    CheckWritable(cat);
    CheckEntryNumber(cat, index);
    if (data.size() > std::numeric_limits<uint32_t>::max())
        throw Error("The new data of entry " + std::to_string(index) + " (" + std::to_string(data.size())
            + " bytes) does not fit the 32-bit size of an archive entry");
    const auto n = static_cast<size_t>(index);
    // A texture bank has no table: its records have fixed places, so only data
    // that fills the entry's slot exactly keeps every later record where the game looks.
    if ((cat.Kind == LoadedKind::ItemBank || cat.Kind == LoadedKind::FileBank) && data.size() != cat.DatSize[n])
        throw Error("Entry " + std::to_string(index) + " of a texture bank holds exactly "
            + std::to_string(cat.DatSize[n]) + " bytes; the new data has " + std::to_string(data.size())
            + ". Nothing was written.");
    const int64_t fileSize = file.Size();
    CheckEntryInFile(cat, index, fileSize);
    const int64_t head = cat.DatPointer[n];
    const bool hasLater = cat.Kind != LoadedKind::RawPicture && index < cat.DatCount;
    // Bytes after the last entry's padded data are not part of the archive and
    // are dropped; later entries are carried over whole.
    int64_t tailStart = fileSize;
    if (hasLater)
        tailStart = std::min<int64_t>(cat.DatPointer[n + 1], fileSize);

    // The archive stays as it is until the new one is complete and on disk:
    // the new file is streamed beside it and renamed over it at the end. It is
    // made before the backup, so a file that cannot be replaced (a hard link,
    // no permission) is refused with nothing written, backup included.
    ReplacementFile replacement(file.Path());
    CheckBak(file, cat.DatFileName, options);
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
        // Size and parameter words only: the type field stays byte for byte.
        uint8_t record[kTableRecordFields] = {};
        StoreTableFields(record, {0, static_cast<uint32_t>(data.size()), {p1, p2, p3, p4}});
        constexpr size_t from = offsetof(TableRecordLayout, Size);
        out.Seek((index - 1) * static_cast<int64_t>(kTableRecordSize) + static_cast<int64_t>(from));
        out.WriteBuffer(record + from, sizeof record - from);
    }
    replacement.Commit();

    cat.DatSize[n] = static_cast<uint32_t>(data.size());
}

void ReplaceEntries(Catalogue& cat, std::vector<EntryUpdate> updates, const BackupOptions& options)
{
    FileStream& file = LoadedFile(cat);
    CheckWritable(cat);
    if (updates.empty())
        return;
    std::sort(
        updates.begin(), updates.end(), [](const EntryUpdate& a, const EntryUpdate& b) { return a.Entry < b.Entry; });
    const int64_t fileSize = file.Size();
    for (size_t u = 0; u < updates.size(); ++u) {
        const int index = updates[u].Entry;
        CheckEntryNumber(cat, index);
        if (u > 0 && updates[u - 1].Entry == index)
            throw Error(
                "Entry " + std::to_string(index) + " would be written twice in one rewrite. Nothing was written.");
        const auto n = static_cast<size_t>(index);
        const size_t size = updates[u].Data.size();
        if (size > std::numeric_limits<uint32_t>::max())
            throw Error("The new data of entry " + std::to_string(index) + " (" + std::to_string(size)
                + " bytes) does not fit the 32-bit size of an archive entry");
        if ((cat.Kind == LoadedKind::ItemBank || cat.Kind == LoadedKind::FileBank) && size != cat.DatSize[n])
            throw Error("Entry " + std::to_string(index) + " of a texture bank holds exactly "
                + std::to_string(cat.DatSize[n]) + " bytes; the new data has " + std::to_string(size)
                + ". Nothing was written.");
        CheckEntryInFile(cat, index, fileSize);
    }
    // The same layout as one ReplaceFileDat per entry: bytes between the
    // entries replaced are carried over, later entries move.
    std::vector<int64_t> heads, tails;
    int64_t previous = 0;
    for (const EntryUpdate& u : updates) {
        const auto n = static_cast<size_t>(u.Entry);
        const int64_t head = cat.DatPointer[n];
        const bool hasLater = cat.Kind != LoadedKind::RawPicture && u.Entry < cat.DatCount;
        const int64_t tail = hasLater ? std::min<int64_t>(cat.DatPointer[n + 1], fileSize) : fileSize;
        if (head < previous || tail < head)
            throw Error("The entries of the file do not follow one another in order; entry " + std::to_string(u.Entry)
                + " cannot be replaced. Nothing was written.");
        heads.push_back(head);
        tails.push_back(tail);
        previous = tail;
    }

    ReplacementFile replacement(file.Path());
    CheckBak(file, cat.DatFileName, options);
    Stream& out = replacement.Out();
    int64_t from = 0;
    for (size_t u = 0; u < updates.size(); ++u) {
        file.Seek(from);
        out.CopyFrom(file, heads[u] - from);
        out.WriteBuffer(updates[u].Data);
        PadTo2048(out);
        from = tails[u];
    }
    file.Seek(from);
    out.CopyFrom(file, fileSize - from);
    if (cat.Kind == LoadedKind::Archive) {
        for (const EntryUpdate& u : updates) {
            uint8_t record[kTableRecordFields] = {};
            StoreTableFields(record, {0, static_cast<uint32_t>(u.Data.size()), {u.P[0], u.P[1], u.P[2], u.P[3]}});
            constexpr size_t at = offsetof(TableRecordLayout, Size);
            out.Seek((u.Entry - 1) * static_cast<int64_t>(kTableRecordSize) + static_cast<int64_t>(at));
            out.WriteBuffer(record + at, sizeof record - at);
        }
    }
    replacement.Commit();
    for (const EntryUpdate& u : updates)
        cat.DatSize[static_cast<size_t>(u.Entry)] = static_cast<uint32_t>(u.Data.size());
}

} // namespace vu2
