#pragma once
// What every subcommand of vu2vu-cli shares: the global options, the choice of
// reader for a file, opening it the way the window does, and the number checks.
#include "archive/ArchiveScanner.h"
#include "archive/EntryReplace.h"
#include "catalogue/Catalogue.h"
#include "document/Document.h"
#include "images/TextureBank.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace CLI {
class App;
}

namespace vu2cli {

struct GlobalOptions {
    std::string Kind; // a word of the kind table (FileKinds); empty: from the name
    std::string Platform = "pc"; // "pc" or "ps1"
};

// The chosen subcommand's work, run after the whole command line has parsed.
using Runner = std::function<void()>;

// The reader --kind names; None when it is not given, so the name decides (FileKindFromName).
vu2::LoadedKind ResolveKind(const GlobalOptions& global);

// The platform selector's item index as the scanner takes it.
int ModeIndex(const GlobalOptions& global);

// The game selector's item index: the archives belong to the second title.
constexpr int kGameIndex = 1;

using vu2::OpenFor;

// Opens `path` (a file, or IMAGE:/PATH) into `doc` and reads it with the
// reader of its kind, as the window's open button for that kind would. The
// document's questions are answered from the command line: a file inside an
// image moves when it must, with a note. For a bank, the selection the window
// makes after loading.
std::optional<vu2::BankSelection> LoadFile(
    const GlobalOptions& global, const std::string& path, OpenFor mode, vu2::Document& doc, vu2::ScanView& view);

// A mistake in the command line found only once the file is read (exit status 2).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Entry, image and palette numbers count from 1, as the grid's rows and the
// lists' lines do. ENTRY and IMAGE are read as text and checked against the
// loaded file, so a word in their place is told the range the file allows.
int EntryNumber(const vu2::Catalogue& cat, const std::string& entry, const std::string& path);
int ImageNumber(const vu2::Catalogue& cat, const std::string& image, const std::string& path);
void CheckPaletteNumber(const vu2::Catalogue& cat, int palette, const std::string& path);

// --backup off|first|latest as the window's "Create backup" and "Delete old backup"
// (for a file inside an image, on the image); `input`, the command's input
// file, is never where the backup goes.
vu2::BackupOptions BackupMode(const std::string& mode, const std::string& input = {});
void AddBackupOption(CLI::App& sub, std::string& mode);

// A remark that is not the command's output, on stderr.
void Note(const std::string& text);

// The subcommand run, which names the steps of a file's history it records.
std::string CommandRun();
// Where the histories are kept, with --history-limit.
vu2::HistorySettings HistorySettingsGiven();

// Registers the subcommands of each group; each sets `run` when it is chosen.
void AddArchiveCommands(CLI::App& app, const GlobalOptions& global, Runner& run);
void AddImageCommands(CLI::App& app, const GlobalOptions& global, Runner& run);
void AddLzssCommands(CLI::App& app, Runner& run);
void AddDiscCommands(CLI::App& app, Runner& run);
void AddSoundCommands(CLI::App& app, const GlobalOptions& global, Runner& run);

// The PlayStation sound samples for `list --json`: number, entry, offset, size, rate, program and tone.
nlohmann::ordered_json VagSamplesJson(const vu2::Catalogue& cat);
// Sample N checked against the loaded file's list, as ENTRY and IMAGE are.
int VagNumber(const vu2::Catalogue& cat, const std::string& text, const std::string& path);

// After the others: it also adds --history-limit and lets each subcommand name its steps.
void AddHistoryCommands(CLI::App& app, const GlobalOptions& global, Runner& run);

} // namespace vu2cli
