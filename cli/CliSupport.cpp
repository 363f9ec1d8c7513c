/*
 * Supplies the helpers every subcommand leans on: turning --kind and the platform option into a
 * reader and a scanner index, opening a file into a Document whose questions are answered with
 * notes on stderr, checking 1-based entry, image and palette numbers against the loaded catalogue,
 * and turning --backup into backup options. The number checks read their counts from the
 * catalogue, so they are only meaningful after LoadFile has filled it. Every error they raise is
 * either a UsageError, for text that is not a plain number, or a vu2::Error, for what the file
 * itself allows.
 */
#include "cli/CliSupport.h"

#include "archive/ArchiveSession.h"
#include "base/Errors.h"
#include "document/FileKinds.h"
#include "images/PXLWork.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <memory>

namespace vu2cli {

namespace {

// The number `text` names, from 1 to `count`: a word in its place is a usage
// error that says the range; a number outside it, or a file that lists none,
// is the file's matter.
int CheckNumber(const std::string& text, int count, std::string what, const std::string& whats, const char* argument,
    const std::string& path)
{
    // An empty list is checked first and is the file's fault, even when the text is a word. After
    // that only plain digits pass, with no sign or spaces, so "-1" or "x" is a usage error that
    // states the range.
    if (count < 1)
        throw vu2::Error("\"" + path + "\" lists no " + whats + ", so there is no " + what + " " + text);
    const bool digits
        = !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
    if (!digits)
        throw UsageError(std::string(argument) + " must be a number from 1 to " + std::to_string(count));
    int n = 0;
    // from_chars also fails on a value too large for int, so "99999999999" joins the out-of-range
    // numbers. With 40 entries, "41" gives: Entry 41 is out of range: "FILE" has entries 1..40.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size() || n < 1 || n > count) {
        // `what` is a copy, so capitalising its first letter for the start of the sentence does
        // not reach the caller.
        what[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(what[0])));
        throw vu2::Error(
            what + " " + text + " is out of range: \"" + path + "\" has " + whats + " 1.." + std::to_string(count));
    }
    return n;
}

} // namespace

vu2::LoadedKind ResolveKind(const GlobalOptions& global)
{
    const vu2::FileKind* row = vu2::FileKindFromWord(global.Kind);
    // An empty or unknown --kind word gives None, which leaves the choice to the file's name.
    return row ? row->Reader : vu2::LoadedKind::None;
}

int ModeIndex(const GlobalOptions& global)
{
    // Any value other than "ps1" selects PC.
    return static_cast<int>(global.Platform == "ps1" ? vu2::Platform::PS1 : vu2::Platform::PC);
}

std::optional<vu2::BankSelection> LoadFile(
    const GlobalOptions& global, const std::string& path, OpenFor mode, vu2::Document& doc, vu2::ScanView& view)
{
    vu2::DocumentUser user;
    // Every move the document asks about is accepted after a note, since there is no one to answer
    // the question on the command line.
    user.ConfirmMove = [](const std::string& warning) {
        Note(warning);
        return true;
    };
    user.Note = Note;
    user.CommandName = CommandRun;
    user.History = HistorySettingsGiven();
    doc.SetUser(std::move(user));
    return doc.Open(path, ResolveKind(global), mode, kGameIndex, ModeIndex(global), view);
}

int EntryNumber(const vu2::Catalogue& cat, const std::string& entry, const std::string& path)
{
    return CheckNumber(entry, cat.EntriesListed(), "entry", "entries", "ENTRY", path);
}

int ImageNumber(const vu2::Catalogue& cat, const std::string& image, const std::string& path)
{
    return CheckNumber(image, cat.ImagesListed(), "image", "images", "IMAGE", path);
}

void CheckPaletteNumber(const vu2::Catalogue& cat, int palette, const std::string& path)
{
    CheckNumber(std::to_string(palette), cat.PalCount, "palette", "palettes", "--palette", path);
}

vu2::BackupOptions BackupMode(const std::string& mode, const std::string& input)
{
    vu2::BackupOptions options;
    // Sources is set only when there is an input path.
    if (!input.empty())
        options.Sources = vu2::SourceInUse(input);
    // "first" turns on Bak without DBak, "latest" turns on both, and "off" turns on neither.
    options.Bak = mode != "off";
    options.DBak = mode == "latest";
    // The window shows this path in a message box before the first backup of a file.
    options.ShowBackupPath = [](const std::string& backupPath) { Note("backup of the original file: " + backupPath); };
    return options;
}

void AddBackupOption(CLI::App& sub, std::string& mode)
{
    sub.add_option("--backup", mode,
           "off: no backup; first: FILE.bak keeps the file as before its first change; "
           "latest: FILE.bak keeps it as before this change")
        ->check(CLI::IsMember({"off", "first", "latest"}))
        ->capture_default_str();
}

void Note(const std::string& text)
{
    // Notes go to stderr so that stdout holds only the command's output, such as list --json.
    std::cerr << "vu2vu-cli: note: " << text << '\n';
}

} // namespace vu2cli
