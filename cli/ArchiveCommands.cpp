// list, extract, replace, extract-all, se and replace-se: the Main page's grid
// and its pop-up menu, and the effect list, for scripts.
#include "cli/CliSupport.h"

#include "archive/ArchiveSession.h"
#include "archive/EntryReplace.h"
#include "base/Errors.h"
#include "base/ReplacementFile.h"
#include "document/EffectList.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

namespace fs = std::filesystem;

namespace vu2cli {

namespace {

// The grid's column titles, as the window shows them.
const std::array<std::string, 5> kColumnTitles = {"\u2116", "Type File", "Pointer", "Size", "Other"};

// Characters on screen, so the "№" title lines up with its column.
size_t DisplayWidth(const std::string& text)
{
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so each encoded
    // character counts once: the title "№" is three bytes, of which only the first counts, giving
    // a width of 1.
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Prints the grid as aligned plain text, then each non-empty list under its title and count.
// Column widths are measured over the title and every row before anything is printed, so all rows
// share the same padding.
void PrintTable(const vu2::ScanView& view)
{
    std::array<size_t, 5> width{};
    for (size_t c = 0; c < 5; ++c) {
        width[c] = DisplayWidth(kColumnTitles[c]);
        for (const auto& row : view.Rows)
            width[c] = std::max(width[c], DisplayWidth(row[c]));
    }
    // Each cell but the last is padded to its column's width plus a two-space gap. With a column
    // width of 2, the cell "3" gets 2 - 1 + 2 = 3 spaces. The last column is never padded.
    auto printRow = [&width](const std::array<std::string, 5>& cells) {
        std::string line;
        for (size_t c = 0; c < 5; ++c) {
            line += cells[c];
            if (c < 4)
                line += std::string(width[c] - DisplayWidth(cells[c]) + 2, ' ');
        }
        // Padding after empty cells at the end of a row would leave trailing spaces, so they are
        // trimmed and the line ends at its last text.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        std::cout << line << '\n';
    };
    printRow(kColumnTitles);
    for (const auto& row : view.Rows)
        printRow(row);

    // The lists print in this fixed order. Pointers refer to the view's vectors instead of copying
    // them.
    const std::pair<const char*, const std::vector<std::string>*> lists[] = {
        {"Images", &view.ImageLines},
        {"Palettes", &view.PaletteLines},
        {"Music", &view.MusicLines},
        {"Effects", &view.EffectLines},
    };
    for (const auto& [title, lines] : lists) {
        // A list the file has nothing for is left out entirely, heading included.
        if (lines->empty())
            continue;
        std::cout << '\n' << title << " (" << lines->size() << "):\n";
        for (const std::string& line : *lines)
            std::cout << "  " << line << '\n';
    }
}

// Emits one JSON document whose keys keep the order written here, since ordered_json preserves
// insertion order. Each row becomes an array of its five cell texts, with empty cells as empty
// strings.
void PrintJson(const vu2::ScanView& view, const vu2::Catalogue& cat)
{
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const auto& row : view.Rows)
        rows.push_back(row);
    const nlohmann::ordered_json out = {
        {"rows", rows},
        {"images", view.ImageLines},
        {"palettes", view.PaletteLines},
        {"music", view.MusicLines},
        {"effects", view.EffectLines},
        {"samples", VagSamplesJson(cat)},
    };
    std::cout << out.dump(2) << '\n';
}

// "Compress Tim Image" becomes "Compress_Tim_Image"; an unknown type has no text.
std::string FileNamePart(const std::string& typeText)
{
    // Without this, an entry with no type text would be saved as "007-.bin".
    if (typeText.empty())
        return "Unknown";
    std::string out = typeText;
    // Each character that is not a letter or digit becomes '_', one byte at a time, so under the
    // default C locale a multi-byte character turns into several underscores.
    std::replace_if(
        out.begin(), out.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
    return out;
}

// Formats one int into a 32-byte buffer: ("%03d-", 7) gives "007-" and ("se-%03d.bin", 12) gives
// "se-012.bin". snprintf cuts anything longer than 31 characters.
std::string Numbered(const char* format, int n)
{
    char text[32];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

void AddList(CLI::App& app, const GlobalOptions& global, Runner& run)
{
    struct Args {
        std::string File;
        bool Json = false;
    };
    // CLI11 writes the parsed values into these members during parsing, and the run lambda reads
    // them after this function has returned. Both lambdas hold the shared_ptr, which keeps the
    // object alive until then.
    auto args = std::make_shared<Args>();
    CLI::App* sub = app.add_subcommand("list", "Show the entry grid and the image, palette, music and effect lists");
    sub->add_option("FILE", args->File, "Game file to read")->required();
    sub->add_flag("--json", args->Json,
        "One JSON object: rows (five cell texts each), images, palettes, music, effects, and the PlayStation "
        "sound samples with their sizes and rates");
    // The callback only stores the work in `run`, to be called once the whole command line has
    // parsed. `global` and `run` are captured by reference, so they must outlive both the parse
    // and the run.
    sub->callback([&global, &run, args] {
        run = [&global, args] {
            vu2::Document doc;
            vu2::ScanView view;
            // Opened for reading only. LoadFile fills both the document and the view the window
            // would show.
            LoadFile(global, args->File, OpenFor::Reading, doc, view);
            if (args->Json)
                PrintJson(view, doc.Cat());
            else
                PrintTable(view);
        };
    });
}

void AddExtract(CLI::App& app, const GlobalOptions& global, Runner& run)
{
    struct Args {
        std::string File, Out, Entry;
        bool Decoded = false;
    };
    auto args = std::make_shared<Args>();
    CLI::App* sub = app.add_subcommand("extract", "Save one entry's data to a file");
    sub->add_option("FILE", args->File, "Game file to read")->required();
    sub->add_option("ENTRY", args->Entry, "Entry number, from 1 (the grid's row)")->type_name("INT")->required();
    sub->add_option("OUT", args->Out, "File to write")->required();
    sub->add_flag("--decoded", args->Decoded, "Save a compressed entry's decoded data instead of its stored bytes");
    sub->callback([&global, &run, args] {
        run = [&global, args] {
            vu2::Document doc;
            vu2::ScanView view;
            LoadFile(global, args->File, OpenFor::Reading, doc, view);
            const vu2::Catalogue& cat = doc.Cat();
            // Checks the text against the loaded file's entry count, so it can only come after
            // LoadFile. The result indexes the catalogue's per-entry arrays directly, counting
            // from 1.
            const int entry = EntryNumber(cat, args->Entry, args->File);
            // With --decoded on an entry whose compressed flag is not 1, a note goes to stderr,
            // and the extraction still runs with the flag as given.
            if (args->Decoded && cat.DatCompressed[static_cast<size_t>(entry)] != 1)
                Note("entry " + std::to_string(entry) + " is not compressed; saved as stored");
            vu2::ExtractEntry(cat, entry, args->Decoded, args->Out);
        };
    });
}

void AddReplace(CLI::App& app, const GlobalOptions& global, Runner& run)
{
    struct Args {
        std::string File, In, Entry, Backup = "first";
        bool Encode = false, AsStored = false;
    };
    auto args = std::make_shared<Args>();
    CLI::App* sub = app.add_subcommand("replace",
        "Put a file's content in place of one entry; a compressed entry is encoded first unless the content is "
        "already in stored form");
    sub->add_option("FILE", args->File, "Game file to change")->required();
    sub->add_option("ENTRY", args->Entry, "Entry number, from 1 (the grid's row)")->type_name("INT")->required();
    sub->add_option("IN", args->In, "File with the new data")->required();
    AddBackupOption(*sub, args->Backup);
    // --encode and --as-stored exclude each other, so CLI11 rejects the pair at parse time and at
    // most one rule is forced.
    CLI::Option* encode = sub->add_flag(
        "--encode", args->Encode, "Always LZSS-encode the data for a compressed entry, even if it is in stored form");
    sub->add_flag("--as-stored", args->AsStored,
           "Never encode: the data is a compressed entry's stored form, written exactly as given")
        ->excludes(encode);
    sub->footer("For a compressed entry, data that LZSS-decodes and encodes again to exactly itself is already in "
                "stored form (what extract saves without --decoded) and is written as given; other data (what "
                "extract --decoded saves) is encoded. The command says which it did.");
    sub->callback([&global, &run, args] {
        run = [&global, args] {
            vu2::Document doc;
            vu2::ScanView view;
            LoadFile(global, args->File, OpenFor::Writing, doc, view);
            const vu2::Catalogue& cat = doc.Cat();
            const int entry = EntryNumber(cat, args->Entry, args->File);
            // The entry number is checked before writability, so a wrong number is reported as
            // such even when the file cannot be written.
            vu2::CheckWritable(cat);
            // With neither flag the rule is Detect: data that LZSS-decodes and encodes back to
            // itself is written as stored, and any other data is encoded, as the footer says.
            const vu2::EncodeRule rule = args->Encode ? vu2::EncodeRule::Always
                : args->AsStored                      ? vu2::EncodeRule::Never
                                                      : vu2::EncodeRule::Detect;
            // For an uncompressed entry, a forced rule is reported as ignored, but the rule is
            // still passed on unchanged.
            if ((args->Encode || args->AsStored) && cat.DatCompressed[static_cast<size_t>(entry)] != 1)
                Note("entry " + std::to_string(entry) + " is not compressed, so "
                    + (args->Encode ? "--encode" : "--as-stored") + " is ignored; the data is written as given");
            // `after` receives the view of the rewritten file; this command does not print it.
            vu2::ScanView after;
            const vu2::StoredEntry stored = doc.ReplaceEntry(
                entry, vu2::ReadReplacementSource(cat, args->In), rule, BackupMode(args->Backup, args->In), after);
            // A note, such as whether the data was encoded or written as given, is printed to
            // stdout only when it is non-empty.
            const std::string note = vu2::StoredEntryNote(stored);
            if (!note.empty())
                std::cout << "entry " << entry << ": " << note << '\n';
        };
    });
}

void AddExtractAll(CLI::App& app, const GlobalOptions& global, Runner& run)
{
    struct Args {
        std::string File, Dir;
        bool Decoded = false;
    };
    auto args = std::make_shared<Args>();
    CLI::App* sub = app.add_subcommand(
        "extract-all", "Save every entry and every sound effect into a folder, with a manifest.json");
    sub->add_option("FILE", args->File, "Game file to read")->required();
    sub->add_option("DIR", args->Dir, "Folder to write into (created when missing)")->required();
    sub->add_flag("--decoded", args->Decoded, "Save compressed entries decoded");
    sub->callback([&global, &run, args] {
        run = [&global, args] {
            vu2::Document doc;
            vu2::ScanView view;
            LoadFile(global, args->File, OpenFor::Reading, doc, view);
            const vu2::Catalogue& cat = doc.Cat();
            const fs::path dir = args->Dir;
            std::error_code ec;
            // create_directories also succeeds when the folder already exists. A failure comes
            // back through ec rather than as an exception and becomes CannotCreateFile with the
            // system error code.
            fs::create_directories(dir, ec);
            if (ec)
                throw vu2::CannotCreateFile(dir.string(), ec.value());

            nlohmann::ordered_json manifest = nlohmann::ordered_json::array();
            // Entries count from 1, as grid rows do, so entry i's row is view.Rows[i - 1]. This
            // relies on the scan giving one row per listed entry.
            for (int i = 1; i <= cat.EntriesListed(); ++i) {
                const std::string& type = view.Rows[static_cast<size_t>(i - 1)][1];
                // Entry 7 of type "Compress Tim Image" is saved as "007-Compress_Tim_Image.bin".
                // The number prefix keeps names unique even when types repeat.
                const std::string name = Numbered("%03d-", i) + FileNamePart(type) + ".bin";
                const fs::path path = dir / name;
                vu2::ExtractEntry(cat, i, args->Decoded, path.string());
                // The size is read back from the written file, so it is the decoded size with
                // --decoded and the stored size otherwise. "code" is the catalogue's raw type
                // value for the entry.
                manifest.push_back({{"entry", i}, {"type", type}, {"code", cat.DatType[static_cast<size_t>(i)]},
                    {"size", fs::file_size(path)}, {"compressed", cat.DatCompressed[static_cast<size_t>(i)] == 1},
                    {"file", name}});
            }
            // Sound effects follow the entries and are numbered from 1 as se-001.bin, se-002.bin
            // and so on.
            for (int k = 1; k <= cat.SeCount; ++k) {
                const std::string name = Numbered("se-%03d.bin", k);
                const vu2::Bytes bytes = vu2::EffectBytes(cat, k);
                vu2::WriteFileSafely((dir / name).string(), bytes, vu2::LoadedFileInUse(cat));
                manifest.push_back({{"effect", k}, {"size", bytes.size()}, {"file", name}});
            }
            // The manifest is written last, so a failure on any file throws before the manifest
            // exists.
            const std::string text = manifest.dump(2) + "\n";
            vu2::WriteFileSafely((dir / "manifest.json").string(),
                std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), vu2::LoadedFileInUse(cat));
            // SeCount is cast to int so that it prints as a number, whatever integer type it has.
            std::cout << "Wrote " << cat.EntriesListed() << " entries and " << static_cast<int>(cat.SeCount)
                      << " sound effects to " << dir.string() << '\n';
        };
    });
}

// The effect number checked against the loaded file's list, as ENTRY and IMAGE are.
int EffectNumber(const vu2::Catalogue& cat, const std::string& text, const std::string& path)
{
    // std::stoi accepts leading spaces and a sign, unlike the digits-only check in CheckNumber.
    // Text with trailing characters ("3x" uses 1 of its 2 characters) or that stoi rejects becomes
    // 0, which then fails the range test.
    int k = 0;
    try {
        size_t used = 0;
        k = std::stoi(text, &used);
        if (used != text.size())
            k = 0;
    } catch (const std::exception&) {
        k = 0;
    }
    // A file without effects is the file's matter and raises vu2::Error whatever the text. Only
    // after that does a bad number become a UsageError stating the range.
    if (cat.SeCount < 1)
        throw vu2::Error("\"" + path + "\" lists no sound effects");
    if (k < 1 || k > cat.SeCount)
        throw UsageError("effect \"" + text + "\" is not in the file's range 1.." + std::to_string(cat.SeCount));
    return k;
}

void AddEffectCommands(CLI::App& app, const GlobalOptions& global, Runner& run)
{
    struct Args {
        std::string File, Effect, Other, Backup = "first";
    };
    // `se` and `replace-se` each have their own Args object, so one command's options never write
    // into the other's. Other is the output file here and the input file for replace-se.
    auto out = std::make_shared<Args>();
    CLI::App* se = app.add_subcommand("se", "Save one sound effect's bytes, as the effect list's \"Extract\"");
    se->add_option("FILE", out->File, "Game file to read")->required();
    se->add_option("N", out->Effect, "Effect number, from 1 (the effect list's line)")->type_name("INT")->required();
    se->add_option("OUT", out->Other, "File to write")->required();
    se->callback([&global, &run, out] {
        run = [&global, out] {
            vu2::Document doc;
            vu2::ScanView view;
            LoadFile(global, out->File, OpenFor::Reading, doc, view);
            const vu2::Catalogue& cat = doc.Cat();
            const int k = EffectNumber(cat, out->Effect, out->File);
            // No backup option is needed here, because the loaded file is only read.
            vu2::WriteFileSafely(out->Other, vu2::EffectBytes(cat, k), vu2::LoadedFileInUse(cat));
        };
    });

    auto in = std::make_shared<Args>();
    CLI::App* replace = app.add_subcommand(
        "replace-se", "Put a file's bytes in place of one sound effect; the bank's table and the later effects move");
    replace->add_option("FILE", in->File, "Game file to change")->required();
    replace->add_option("N", in->Effect, "Effect number, from 1 (the effect list's line)")
        ->type_name("INT")
        ->required();
    replace->add_option("IN", in->Other, "File with the effect's new bytes")->required();
    AddBackupOption(*replace, in->Backup);
    replace->callback([&global, &run, in] {
        run = [&global, in] {
            vu2::Document doc;
            vu2::ScanView view;
            LoadFile(global, in->File, OpenFor::Writing, doc, view);
            const vu2::Catalogue& cat = doc.Cat();
            const int k = EffectNumber(cat, in->Effect, in->File);
            // As with replace, the number is checked before writability, and the replacement bytes
            // are read only after both checks pass.
            vu2::CheckWritable(cat);
            const vu2::Bytes data = vu2::ReadReplacementSource(cat, in->Other);
            vu2::ScanView after;
            // ReplaceSoundEffect returns false when nothing changed, and this message on stdout
            // says so.
            if (!doc.ReplaceSoundEffect(k, data, BackupMode(in->Backup, in->Other), after))
                std::cout << "sound effect " << k << ": unchanged, nothing written\n";
        };
    });
}

} // namespace

// CLI11 lists subcommands in help in the order they are added, which is this order.
void AddArchiveCommands(CLI::App& app, const GlobalOptions& global, Runner& run)
{
    AddList(app, global, run);
    AddExtract(app, global, run);
    AddReplace(app, global, run);
    AddExtractAll(app, global, run);
    AddEffectCommands(app, global, run);
}

} // namespace vu2cli
