#include "archive/EntryReplace.h"

#include "archive/ArchiveSession.h"
#include "archive/Backup.h"
#include "archive/TableRecord.h"
#include "base/Errors.h"
#include "base/ReplacementFile.h"
#include "compression/LZSSFlag.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <span>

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

std::string ReplaceFileDat(Catalogue& cat, int index, std::span<const uint8_t> data, uint16_t p1, uint16_t p2,
    uint16_t p3, uint16_t p4, const BackupOptions& options, const CommitCheck& check)
{
    LoadedFile(cat);
    CheckWritable(cat);
    CheckEntryNumber(cat, index);
    return ReplaceEntries(cat, {{index, Bytes(data.begin(), data.end()), {p1, p2, p3, p4}}}, options, check);
}

namespace {

bool SameBytes(Stream& a, int64_t atA, Stream& b, int64_t atB, int64_t count)
{
    constexpr int64_t kChunk = 1 << 20;
    Bytes x, y;
    for (int64_t done = 0; done < count; done += kChunk) {
        const int64_t n = std::min(kChunk, count - done);
        x.resize(static_cast<size_t>(n));
        y.resize(static_cast<size_t>(n));
        a.Seek(atA + done);
        b.Seek(atB + done);
        if (a.Read(x.data(), x.size()) != x.size() || b.Read(y.data(), y.size()) != y.size() || x != y)
            return false;
    }
    return true;
}

std::string EntryText(int i)
{
    return "entry " + std::to_string(i);
}

// The new file read back through the reader the file was opened with, and
// held against the old file read the same way (not against the catalogue,
// which a command may have begun to change): every entry there, of the size
// and table words intended, holding the new bytes where they changed and
// exactly the old bytes everywhere else.
void CheckRewrite(const Catalogue& cat, FileStream& old, const std::vector<EntryUpdate>& updates, int64_t expectedSize,
    const std::string& temporary)
{
    FileStream now(temporary, FileStream::Mode::OpenRead);
    const auto entries = static_cast<size_t>(cat.EntriesListed());
    std::vector<const EntryUpdate*> update(entries + 1, nullptr);
    for (const EntryUpdate& u : updates)
        update[static_cast<size_t>(u.Entry)] = &u;
    std::vector<int64_t> oldAt(entries + 1, 0), newAt(entries + 1, 0), oldSize(entries + 1, 0);
    if (cat.Kind == LoadedKind::Archive) {
        Catalogue was, again;
        ScanView view;
        ScanArchiveTable(old, cat.ScanGame, cat.ScanMode, was, view);
        ScanArchiveTable(now, cat.ScanGame, cat.ScanMode, again, view);
        if (was.DatCount != cat.DatCount)
            throw Error("the file changed on disk while the command ran");
        if (again.DatCount != was.DatCount)
            throw Error("it lists " + std::to_string(again.DatCount) + " entries, not " + std::to_string(was.DatCount));
        for (size_t n = 1; n <= entries; ++n) {
            const EntryUpdate* u = update[n];
            const std::array<uint16_t, 4> words
                = u ? u->P : std::array<uint16_t, 4>{was.DatP1[n], was.DatP2[n], was.DatP3[n], was.DatP4[n]};
            const uint32_t size = u ? static_cast<uint32_t>(u->Data.size()) : was.DatSize[n];
            const int i = static_cast<int>(n);
            if (again.DatType[n] != was.DatType[n])
                throw Error("the table gives " + EntryText(i) + " the type code " + std::to_string(again.DatType[n])
                    + ", not " + std::to_string(was.DatType[n]));
            if (again.DatSize[n] != size)
                throw Error("the table gives " + EntryText(i) + " " + std::to_string(again.DatSize[n]) + " bytes, not "
                    + std::to_string(size));
            if (std::array<uint16_t, 4>{again.DatP1[n], again.DatP2[n], again.DatP3[n], again.DatP4[n]} != words)
                throw Error("the table record of " + EntryText(i) + " holds other parameter words than were written");
            oldAt[n] = was.DatPointer[n];
            newAt[n] = again.DatPointer[n];
            oldSize[n] = was.DatSize[n];
        }
    } else {
        if (now.Size() != expectedSize)
            throw Error("it is " + std::to_string(now.Size()) + " bytes long, not " + std::to_string(expectedSize));
        for (size_t n = 1; n <= entries; ++n) {
            oldAt[n] = newAt[n] = cat.DatPointer[n];
            oldSize[n] = cat.DatSize[n];
        }
    }
    for (size_t n = 1; n <= entries; ++n) {
        const int i = static_cast<int>(n);
        if (const EntryUpdate* u = update[n]) {
            MemoryStream data(u->Data);
            if (!SameBytes(now, newAt[n], data, 0, static_cast<int64_t>(u->Data.size())))
                throw Error(EntryText(i) + " does not hold the new data");
        } else if (!SameBytes(now, newAt[n], old, oldAt[n], oldSize[n])) {
            throw Error(EntryText(i) + ", which was not to change, is not as it was");
        }
    }
}

} // namespace

std::string ReplaceEntries(
    Catalogue& cat, std::vector<EntryUpdate> updates, const BackupOptions& options, const CommitCheck& check)
{
    FileStream& file = LoadedFile(cat);
    CheckWritable(cat);
    if (updates.empty())
        return {};
    std::sort(
        updates.begin(), updates.end(), [](const EntryUpdate& a, const EntryUpdate& b) { return a.Entry < b.Entry; });
    const int64_t fileSize = file.Size();
    // The table with its end mark: data written over it would cut the archive short.
    const int64_t tableEnd = (static_cast<int64_t>(cat.DatCount) + 1) * static_cast<int64_t>(kTableRecordSize);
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
        if (cat.Kind == LoadedKind::Archive && size > 0 && cat.DatPointer[n] < tableEnd)
            throw Error("The archive's table (" + std::to_string(cat.DatCount)
                + " records and its end mark, up to byte " + std::to_string(tableEnd)
                + ") reaches into the data of entry " + std::to_string(index) + ", which starts at byte "
                + std::to_string(cat.DatPointer[n])
                + ": writing the entry would overwrite the table. Nothing was written.");
        CheckEntryInFile(cat, index, fileSize);
    }
    // Carrying a cut-short entry over would write a file that claims bytes it lacks.
    for (int i = 1; i <= cat.EntriesListed(); ++i) {
        const auto n = static_cast<size_t>(i);
        if (static_cast<int64_t>(cat.DatPointer[n]) + cat.DatSize[n] > fileSize
            && std::none_of(updates.begin(), updates.end(), [i](const EntryUpdate& u) { return u.Entry == i; }))
            throw Error("Entry " + std::to_string(i) + " reaches past the end of the file (the file is cut short), "
                + "so a rewrite would not hold it. Nothing was written.");
    }
    // The same layout as one ReplaceFileDat per entry: bytes between the
    // entries replaced are carried over, later entries move.
    std::vector<int64_t> heads, tails;
    int64_t previous = 0;
    for (const EntryUpdate& u : updates) {
        const auto n = static_cast<size_t>(u.Entry);
        const int64_t head = cat.DatPointer[n];
        // Whatever follows the entry's padded data is carried over: the later
        // entries, and after the last one any bytes a file may hold beyond it.
        int64_t tail = fileSize;
        if (cat.Kind != LoadedKind::RawPicture)
            tail = std::min<int64_t>(
                u.Entry < cat.DatCount ? cat.DatPointer[n + 1] : NextSector(head + cat.DatSize[n]), fileSize);
        if (head < previous || tail < head)
            throw Error("The entries of the file do not follow one another in order; entry " + std::to_string(u.Entry)
                + " cannot be replaced. Nothing was written.");
        heads.push_back(head);
        tails.push_back(tail);
        previous = tail;
    }

    // The archive stays as it is until the new one is complete, read back and
    // on disk. Target and backup name are both checked before a byte is
    // written; the backup itself is made only once the new file is known good.
    ReplacementFile replacement(file.Path());
    BackupStep backup(replacement.FinalPath(), options);
    // An archive's table is written with its new records in place, so the
    // new file is written in order from start to end; only a table that
    // reaches into the first entry replaced is patched afterwards.
    const bool patchTable = cat.Kind == LoadedKind::Archive;
    const bool inOrder = !patchTable || heads.front() >= tableEnd;
    Stream& out = inOrder && options.Record.Through ? options.Record.Through(replacement.Out()) : replacement.Out();
    std::vector<CarriedRange> carried;
    const auto carry = [&](int64_t at, int64_t length) {
        if (length > 0)
            carried.push_back(
                {static_cast<uint64_t>(at), static_cast<uint64_t>(out.Position()), static_cast<uint64_t>(length)});
        file.Seek(at);
        out.CopyFrom(file, length);
    };
    // Each replaced entry's record from its size field on, and where it lies.
    const auto records = [&](const std::function<void(int64_t place, std::span<const uint8_t> bytes)>& put) {
        for (const EntryUpdate& u : updates) {
            uint8_t record[kTableRecordFields] = {};
            StoreTableFields(record, {0, static_cast<uint32_t>(u.Data.size()), {u.P[0], u.P[1], u.P[2], u.P[3]}});
            constexpr size_t at = offsetof(TableRecordLayout, Size);
            const int64_t place = (u.Entry - 1) * static_cast<int64_t>(kTableRecordSize) + static_cast<int64_t>(at);
            put(place, std::span<const uint8_t>(record + at, sizeof record - at));
            CutWritten(carried, static_cast<uint64_t>(place), sizeof record - at);
        }
    };
    int64_t from = 0;
    if (patchTable && inOrder) {
        Bytes table = ReadRange(file, 0, tableEnd);
        carried.push_back({0, 0, static_cast<uint64_t>(tableEnd)});
        records([&](int64_t place, std::span<const uint8_t> bytes) {
            std::copy(bytes.begin(), bytes.end(), table.begin() + place);
        });
        out.WriteBuffer(table);
        from = tableEnd;
    }
    for (size_t u = 0; u < updates.size(); ++u) {
        carry(from, heads[u] - from);
        out.WriteBuffer(updates[u].Data);
        PadTo2048(out);
        from = tails[u];
    }
    carry(from, fileSize - from);
    const int64_t newSize = out.Position();
    if (patchTable && !inOrder)
        records([&](int64_t place, std::span<const uint8_t> bytes) {
            out.Seek(place);
            out.WriteBuffer(bytes.data(), bytes.size());
        });
    replacement.Commit(
        [&](const std::string& temporary) {
            if (options.Record) {
                RewriteReport report{file.Path(), temporary, carried, {}};
                for (const EntryUpdate& u : updates)
                    report.Entries.push_back(u.Entry);
                options.Record.Written(report);
            }
            CheckRewrite(cat, file, updates, newSize, temporary);
            if (check)
                check(temporary);
        },
        [&] {
            if (options.Record)
                options.Record.Prepare();
            backup.Make(file);
        },
        [&] {
            backup.Landed();
            if (options.Record.Landed)
                options.Record.Landed();
        });
    backup.Keep();
    for (const EntryUpdate& u : updates)
        cat.DatSize[static_cast<size_t>(u.Entry)] = static_cast<uint32_t>(u.Data.size());
    return backup.Written();
}

} // namespace vu2
