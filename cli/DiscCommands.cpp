// disc ls|extract|replace: the files on a PlayStation disc image, out and back.
#include "cli/CliSupport.h"

#include "base/ReplacementFile.h"
#include "disc/DiscImage.h"
#include "document/DiscMember.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <iomanip>
#include <iostream>
#include <memory>

namespace vu2cli {

namespace {

// A name for the plain table: control characters and backslashes escaped,
// so that every file is one line.
std::string Escaped(const std::string& name)
{
    // Escapes byte by byte: a backslash is doubled, newline becomes \n, tab becomes \t, and any
    // other byte below 0x20, or 0x7F, becomes \x with two uppercase hex digits (0x01 gives \x01).
    // Every path then prints on one line, and a real backslash cannot pass for an escape. Bytes
    // from 0x80 up pass unchanged, which keeps UTF-8 names intact.
    std::string out;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            static const char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

void AddLs(CLI::App& disc, Runner& run)
{
    struct Args {
        std::string Image;
        bool Json = false;
    };
    auto args = std::make_shared<Args>();
    CLI::App* sub = disc.add_subcommand("ls",
        "List the files on a disc image: path, size, first sector, form (2 when any of its sectors is Form 2). "
        "Names are given as UTF-8; bytes of a name that are not UTF-8 are read as Latin-1. In the table a control "
        "character or backslash in a name is escaped (\\n, \\xNN, \\\\). Several versions of a name are "
        "several files, each path with its version (/FILE;2); a path without a version means the highest");
    sub->add_option("IMAGE", args->Image, "Disc image (.cue, .iso or .bin)")->required();
    sub->add_flag("--json", args->Json,
        "An array of objects with path, size, sector and form; \"placeholder\": true marks the empty stand-in "
        "Rock Ridge leaves for a folder nested too deep");
    sub->callback([&run, args] {
        run = [args] {
            vu2::DiscImage image(args->Image);
            // A damaged tree is reported on stderr before the listing, which still goes on from
            // the primary tree.
            if (!image.Volume().DamagedTree.empty())
                Note("the disc image is damaged in " + image.Volume().DamagedTree
                    + "; the files are listed by the primary tree");
            // The JSON form keeps the raw path, because JSON's own string escaping handles control
            // characters. It returns early so that only one form is printed.
            if (args->Json) {
                nlohmann::ordered_json files = nlohmann::ordered_json::array();
                for (const vu2::DiscEntry& e : image.Entries()) {
                    // Folders are skipped in both forms; only files are listed.
                    if (e.Directory)
                        continue;
                    nlohmann::ordered_json file
                        = {{"path", e.Path}, {"size", e.Size}, {"sector", e.Sector}, {"form", e.Form}};
                    if (e.Placeholder)
                        file["placeholder"] = true;
                    files.push_back(std::move(file));
                }
                std::cout << files.dump(2) << '\n';
                return;
            }
            // setw applies only to the next value written, so every field sets its width again. A
            // path longer than 40 characters is not cut; it pushes the rest of its line to the
            // right.
            std::cout << std::left << std::setw(40) << "Path" << std::right << std::setw(12) << "Size" << std::setw(9)
                      << "Sector"
                      << "  Form\n";
            for (const vu2::DiscEntry& e : image.Entries()) {
                if (e.Directory)
                    continue;
                std::cout << std::left << std::setw(40) << Escaped(e.Path) << std::right << std::setw(12) << e.Size
                          << std::setw(9) << e.Sector << "  " << e.Form
                          << (e.Placeholder ? "  (stand-in for a folder under /RR_MOVED)" : "") << '\n';
            }
        };
    });
}

void AddExtract(CLI::App& disc, Runner& run)
{
    struct Args {
        std::string Image, Path, Out;
    };
    auto args = std::make_shared<Args>();
    CLI::App* sub = disc.add_subcommand(
        "extract", "Save a file of a disc image; a Form 2 file comes out as its 2336-byte sectors after the headers");
    sub->add_option("IMAGE", args->Image, "Disc image (.cue, .iso or .bin)")->required();
    sub->add_option("PATH", args->Path, "File on the disc, as /DATA/GAME.DAT")->required();
    sub->add_option("OUT", args->Out, "File to write")->required();
    sub->callback([&run, args] {
        run = [args] {
            vu2::DiscImage image(args->Image);
            // Find resolves the disc path, and ReadFile returns the whole file before anything is
            // written.
            const vu2::Bytes data = image.ReadFile(image.Find(args->Path));
            // The image and its data track's file path are passed on as files in use for the
            // write.
            vu2::WriteFileSafely(args->Out, data, vu2::DiscImageFiles(args->Image, image.Track().FilePath));
        };
    });
}

void AddReplace(CLI::App& disc, Runner& run)
{
    struct Args {
        std::string Image, Path, In, Backup = "first";
    };
    auto args = std::make_shared<Args>();
    CLI::App* sub = disc.add_subcommand("replace",
        "Put a file's content in place of a file of a disc image; a file that grows moves to the end of the "
        "data track");
    sub->add_option("IMAGE", args->Image, "Disc image (.cue, .iso or .bin)")->required();
    sub->add_option("PATH", args->Path, "File on the disc, as /DATA/GAME.DAT")->required();
    sub->add_option("IN", args->In, "File with the new content")->required();
    AddBackupOption(*sub, args->Backup);
    sub->callback([&run, args] {
        run = [args] {
            // The new content is read whole before any backup is made or the image is changed.
            const vu2::Bytes data = vu2::ReadWholeFile(args->In);
            const vu2::BackupOptions backup = BackupMode(args->Backup, args->In);
            // Any move the replacement needs is accepted after a note on stderr, as LoadFile does
            // for archives. The input file is named both in the backup options and as a source in
            // use.
            vu2::ReplaceDiscFileBackedUp(
                args->Image, args->Path, data, backup,
                [](const std::string& warning) {
                    Note(warning);
                    return true;
                },
                vu2::SourceInUse(args->In));
        };
    });
}

} // namespace

void AddDiscCommands(CLI::App& app, Runner& run)
{
    CLI::App* disc = app.add_subcommand("disc", "The files on a PlayStation disc image (.cue, .iso, .bin)");
    // With require_subcommand(1), "disc" on its own is an error: exactly one of ls, extract or
    // replace must follow it.
    disc->require_subcommand(1);
    AddLs(*disc, run);
    AddExtract(*disc, run);
    AddReplace(*disc, run);
}

} // namespace vu2cli
