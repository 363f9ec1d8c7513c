/*
 * Hands the loaded file to the reader for its kind, reads it again after a rewrite, and writes a
 * command's updates either as a whole new bare picture or through ReplaceEntries. ReadLoadedFile
 * is the shared step. ReloadLoadedFile reopens DatFileName and calls it with the stored kind, and
 * ReloadWrittenFile wraps that so any failure says the write already happened. ReadAsLoaded calls
 * it on a separate catalogue to check a new file. Callers write first and reload after, because
 * until then the catalogue still describes the old file.
 */
#include "document/LoadedFile.h"

#include "archive/ArchiveSession.h"
#include "archive/Backup.h"
#include "base/Errors.h"
#include "base/ReplacementFile.h"
#include "compression/LZSSFlag.h"
#include "document/ScanDat.h"
#include "images/PXLWork.h"

#include <string>

namespace vu2 {

std::optional<BankSelection> ReadLoadedFile(
    Catalogue& cat, LoadedKind kind, int gameIndex, int modeIndex, ScanView& view)
{
    // Every reader works on the open handle, so a catalogue without DatFile is refused before any
    // sample list is cleared.
    if (!cat.DatFile)
        throw Error("No file is loaded");
    // Only an archive's scan lists samples; none may outlive the file they came from.
    cat.VagSamples.clear();
    cat.VagBodiesRefused.clear();
    switch (kind) {
    // None breaks out of the switch and reaches the throw at the end, as does any value outside
    // the enum.
    case LoadedKind::None:
        break;
    case LoadedKind::Archive:
        ScanDat(*cat.DatFile, gameIndex, modeIndex, cat, view);
        return std::nullopt;
    case LoadedKind::ItemBank:
        return OpenBank(*cat.DatFile, BankKind::Item, cat, view);
    case LoadedKind::FileBank:
        return OpenBank(*cat.DatFile, BankKind::File, cat, view);
    case LoadedKind::RawPicture:
        OpenRawPicture(*cat.DatFile, cat, view);
        return std::nullopt;
    }
    throw Error("No file is loaded");
}

std::optional<BankSelection> ReloadLoadedFile(Catalogue& cat, int gameIndex, int modeIndex, ScanView& view)
{
    if (cat.Kind == LoadedKind::None)
        throw Error("No file is loaded");
    OpenDatFile(cat, cat.DatFileName);
    return ReadLoadedFile(cat, cat.Kind, gameIndex, modeIndex, view);
}

void WriteEntries(
    Catalogue& cat, std::vector<EntryUpdate> updates, const BackupOptions& backup, const CommitCheck& check)
{
    // A bare picture's whole file is entry 1, so exactly one update, for entry 1, is accepted;
    // anything else is refused before a byte is written.
    if (cat.Kind == LoadedKind::RawPicture) {
        if (updates.size() != 1 || updates.front().Entry != 1)
            throw Error("A raw picture file holds entry 1 only");
        ReplaceRawPicture(cat, updates.front().Data, backup, check);
        return;
    }
    ReplaceEntries(cat, std::move(updates), backup, check);
}

std::optional<BankSelection> ReloadWrittenFile(Catalogue& cat, int gameIndex, int modeIndex, ScanView& view)
{
    try {
        return ReloadLoadedFile(cat, gameIndex, modeIndex, view);
    } catch (const Error& e) {
        // The change is on disk; a message that reads as a failed write would
        // have the user make it again.
        throw Error(
            "The change was written to \"" + cat.DatFileName + "\", but reading the file again failed: " + e.what());
    }
}

Catalogue ReadAsLoaded(const Catalogue& cat, const std::string& path)
{
    Catalogue again;
    again.DatFile = std::make_unique<FileStream>(path, FileStream::Mode::OpenRead);
    again.DatFileName = path;
    again.Kind = cat.Kind;
    ScanView view;
    // The scan view is local and thrown away, and so is the bank selection ReadLoadedFile returns;
    // only the filled catalogue is kept.
    ReadLoadedFile(again, cat.Kind, cat.ScanGame, cat.ScanMode, view);
    return again;
}

std::string ReplaceRawPicture(
    Catalogue& cat, std::span<const uint8_t> raw, const BackupOptions& backup, const CommitCheck& check)
{
    if (cat.Kind != LoadedKind::RawPicture || !cat.DatFile)
        throw Error("No bare raw picture (.PXL) is loaded");
    CheckWritable(cat);
    ReplacementFile replacement(cat.DatFileName);
    BackupStep step(replacement.FinalPath(), backup);
    replacement.Out().WriteBuffer(raw);
    // The first lambda checks the temporary file: it is recorded, read back whole and compared
    // with `raw`, then given to the caller's check. The second prepares the record and makes the
    // backup from the old file's open handle. The third marks the backup and the record as landed.
    replacement.Commit(
        [&](const std::string& temporary) {
            if (backup.Record)
                backup.Record.Written({cat.DatFile->Path(), temporary, {}, {}});
            if (ReadWholeFile(temporary) != Bytes(raw.begin(), raw.end()))
                throw Error("it does not hold the new picture");
            if (check)
                check(temporary);
        },
        [&] {
            if (backup.Record)
                backup.Record.Prepare();
            step.Make(*cat.DatFile);
        },
        [&] {
            step.Landed();
            if (backup.Record.Landed)
                backup.Record.Landed();
        });
    step.Keep();
    // The handle still shows the file that was renamed away.
    OpenDatFile(cat, cat.DatFileName);
    // Entry 1 of a bare picture is the whole file, so its recorded size becomes the new length,
    // e.g. 153600 for a converted picture.
    cat.DatSize[1] = static_cast<uint32_t>(raw.size());
    return step.Written();
}

std::vector<EntryUpdate> RawImageUpdates(const Catalogue& cat, int n, std::span<const uint8_t> raw)
{
    if (cat.Kind == LoadedKind::RawPicture) {
        if (n != 1)
            throw Error("Image " + std::to_string(n) + " does not exist; a raw picture file holds image 1 only");
        // Unlike the archive case below, no table words go with the bare picture's update.
        return {{1, Bytes(raw.begin(), raw.end()), {}}};
    }
    if (cat.Kind != LoadedKind::Archive)
        throw Error("The loaded file holds no raw pictures");
    if (n < 1 || n > cat.ImageCount)
        throw Error("Image " + std::to_string(n) + " does not exist; the file lists " + std::to_string(cat.ImageCount)
            + " images");
    // Image and entry numbers index the catalogue arrays directly, counting from 1; the range
    // checks above make that valid.
    const auto img = static_cast<size_t>(n);
    if (cat.ImageKind[img] != kImageRaw)
        throw Error("Image " + std::to_string(n) + " is a texture, not a raw picture; it comes back as TIM");
    const int k = cat.ImageEntry[img];
    if (k < 1 || k > cat.DatCount)
        throw Error(
            "Image " + std::to_string(n) + " names entry " + std::to_string(k) + ", which the file does not list");
    const auto e = static_cast<size_t>(k);
    Bytes data(raw.begin(), raw.end());
    // LZSS applies only when the compressed flag is exactly 1, and the entry's four table words
    // DatP1 to DatP4 are passed along with the data.
    if (cat.ImageCompressed[img] == 1)
        data = LZSSEncode(data);
    return {{k, std::move(data), {cat.DatP1[e], cat.DatP2[e], cat.DatP3[e], cat.DatP4[e]}}};
}

} // namespace vu2
