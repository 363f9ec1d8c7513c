#pragma once
// Extracting entries to files and rewriting the loaded file with an entry's new
// data, after the backup rule.
#include "base/ReplacementFile.h"
#include "base/RewriteReport.h"
#include "catalogue/Catalogue.h"
#include "catalogue/EntryUpdate.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vu2 {

struct BackupOptions {
    BackupOptions() = default;
    BackupOptions(bool bak, bool dbak, std::function<void(const std::string& backupPath)> show = {})
        : Bak(bak)
        , DBak(dbak)
        , ShowBackupPath(std::move(show))
    {
    }

    bool Bak = true; // "Create backup"
    bool DBak = false; // "Delete old backup"
    // Shown before the first backup of a file is made; receives the backup's full path.
    std::function<void(const std::string& backupPath)> ShowBackupPath;
    // The files the command reads (its input): the backup never lands on one.
    FilesInUse Sources;
    // The history's record of the change, told what the rewrite carried over
    // once the new file is checked; its failure stops the change.
    RewriteObserver Record;
};

// The backup rule for the loaded file `s` named `datFileName` (backup: name + ".bak").
void CheckBak(Stream& s, const std::string& datFileName, const BackupOptions& options);

// Saves entry i's stored bytes, or its decoded bytes when `decode` is set and
// the entry is compressed. The target is written completely or not at all.
void ExtractEntry(const Catalogue& cat, int i, bool decode, const std::string& outPath);

// How new bytes for a compressed entry are brought into the form it stores.
enum class EncodeRule {
    // Bytes already in stored form (IsLZSSEncoded) are kept, others encoded:
    // an entry extracted as stored goes back unchanged, so does one extracted
    // decoded.
    Detect,
    Always, // encoded whatever they are
    Never, // kept as given whatever they are
};

// What a replacement stores and how it came to it.
struct StoredEntry {
    enum class Form {
        Plain, // the entry is not compressed
        AlreadyEncoded, // found in stored form and kept
        AsGiven, // kept because the rule said so
        Encoded,
    };
    Bytes Data;
    Form How = Form::Plain;
    size_t GivenSize = 0;
};

// What entry `index` stores for the bytes `given`: for a compressed entry
// as `rule` says (the user's "Extract Decompressed" setting plays no part),
// otherwise the bytes as they are.
StoredEntry StoredEntryData(const Catalogue& cat, int index, Bytes given, EncodeRule rule = EncodeRule::Detect);

// What happened, for the user: "stored as given: already LZSS-encoded",
// "stored as given", "LZSS-encoded: 0x5800 -> 0x29A8 bytes"; empty for an
// entry that is not compressed.
std::string StoredEntryNote(const StoredEntry& stored);

// Rewrites the loaded file with `data` as entry `index`'s new content: backup
// rule, later entries moved to their new sectors, the table record's size and
// parameter words updated (archives only), the file swapped in whole. Updates
// DatSize[index]; the caller then closes, re-opens and re-scans the file.
// The new file is read back before it replaces the old one: every entry must
// be there, as intended, the untouched ones byte for byte; `check` adds what
// the caller knows must hold (a decoded picture, an effect table). Returns the
// backup written by this command, empty when none was.
std::string ReplaceFileDat(Catalogue& cat, int index, std::span<const uint8_t> data, uint16_t p1, uint16_t p2,
    uint16_t p3, uint16_t p4, const BackupOptions& options, const CommitCheck& check = {});

// ReplaceFileDat for several entries in one rewrite, so one command makes one
// backup and the file is never seen half changed. An entry named twice is
// refused; nothing is written unless every update can be.
std::string ReplaceEntries(
    Catalogue& cat, std::vector<EntryUpdate> updates, const BackupOptions& options, const CommitCheck& check = {});

} // namespace vu2
