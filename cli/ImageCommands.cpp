// tim, replace-tim, png, tim2png, bmp, replace-bmp, replace-png, export-pngs
// and import-pngs: the Image page's commands for scripts. Every picture is
// decoded, encoded, written as PNG and mapped back by the core, exactly as the
// window does it.
#include "cli/CliSupport.h"

#include "archive/ArchiveSession.h"
#include "base/Errors.h"
#include "base/ReplacementFile.h"
#include "document/PngBatch.h"
#include "document/PngImport.h"
#include "images/ImageDisplay.h"
#include "images/PXLWork.h"
#include "images/PngFile.h"
#include "images/TIMVTWork.h"
#include "images/TimAssembly.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vu2cli {

namespace {

// The image's kind code, which decides which commands apply to it.
uint8_t KindOf(const vu2::Document& f, int n)
{
    // Indexes ImageKind with n as given; there is no range check here.
    return f.Cat().ImageKind[static_cast<size_t>(n)];
}

std::string Named(const vu2::Document& f, int n)
{
    // Used as the subject of every error and note about an image.
    return "Image " + std::to_string(n) + " of \"" + f.ShownName() + "\"";
}

void Open(const GlobalOptions& global, const std::string& path, OpenFor mode, vu2::Document& f)
{
    vu2::ScanView view;
    // The ScanView LoadFile fills is discarded; callers need only the document.
    LoadFile(global, path, mode, f, view);
}

// --depth, --palette and --clut: the Image page's three combo boxes. An option
// left out takes the value the window starts with for the loaded file.
struct ViewOptions {
    // Read only when --depth was given (see DepthGiven); otherwise ChooseTexture derives the depth
    // from the file.
    int Depth = 16;
    int Palette = 0;
    int Clut = 0;
    // The option pointers let count() tell "given" from "left at default"; they must be set by
    // AddViewOptions before Any or ChooseTexture is called.
    CLI::Option* DepthGiven = nullptr;
    CLI::Option* PaletteGiven = nullptr;
    CLI::Option* ClutGiven = nullptr; // stays null for commands without --clut

    // Adds up how many times the options were given; ClutGiven is counted only for commands that
    // registered --clut.
    bool Any() const { return DepthGiven->count() + PaletteGiven->count() + (ClutGiven ? ClutGiven->count() : 0) > 0; }
};

void AddViewOptions(CLI::App& sub, ViewOptions& o, bool withClut)
{
    o.DepthGiven = sub.add_option("--depth", o.Depth,
                          "Bits per pixel of a texture: 4, 8 or 16 (16: no palette, the pixel words as "
                          "colours). Default as the window starts: 8 for ITEM.DAT and FILE.DAT, else 16")
                       ->check(CLI::IsMember({4, 8, 16}));
    // --palette has no range check here; ChooseTexture checks it with CheckPaletteNumber, and only
    // when the depth is 4 or 8.
    o.PaletteGiven = sub.add_option("--palette", o.Palette,
        "Palette number from 1 (the palette list's line) for --depth 4 or 8. Default as "
        "the window selects it: 2 for ITEM.DAT, else 1");
    if (withClut)
        o.ClutGiven = sub.add_option("--clut", o.Clut, "CLUT row from 0, as the window's \"CLUT#\" list (default 0)")
                          ->check(CLI::NonNegativeNumber);
}

// A texture's depth and palette as the window would take them.
struct TextureChoice {
    int Depth = 16;
    int Palette = 0; // 0: none chosen or none listed; the texture shows as 16-bit colours

    // At 16 bits this returns kNoPalette whatever Palette holds.
    int32_t PaletteArgument() const { return Depth == 16 ? vu2::kNoPalette : Palette; }
    // Only 4 maps to the 4-bit flags; 8 and 16 both yield the 8-bit flags, and at 16 they travel
    // with kNoPalette.
    uint8_t Flags() const { return Depth == 4 ? vu2::kTimFlags4Bit : vu2::kTimFlags8Bit; }
    // The lines of the window's "CLUT#" list.
    int ClutRows(const vu2::Catalogue& cat) const
    {
        if (PaletteArgument() == vu2::kNoPalette)
            return 0;
        const auto p = static_cast<size_t>(Palette);
        // Palette is used as the index as it stands, into the 4-bit or 8-bit CLUT count table.
        return Depth == 4 ? cat.PalCluts4[p] : cat.PalCluts8[p];
    }
};

TextureChoice ChooseTexture(const vu2::Document& f, const ViewOptions& o)
{
    TextureChoice c;
    // Depth comes from --depth if given. Otherwise it is 8 when the bank's DepthTo8bpp is set, and
    // 16 when there is no bank or the flag is clear.
    c.Depth = o.DepthGiven->count() ? o.Depth : f.Bank() && f.Bank()->DepthTo8bpp ? 8 : 16;
    if (c.Depth == 16) {
        // At 16 bits, --palette only earns a note; Palette stays 0.
        if (o.PaletteGiven->count())
            Note("at 16 bits a texture takes no palette, so --palette is ignored (add --depth 4 or 8 to use it)");
        return c;
    }
    if (o.PaletteGiven->count()) {
        CheckPaletteNumber(f.Cat(), o.Palette, f.ShownName());
        c.Palette = o.Palette;
    } else if (f.Bank() && f.Bank()->PaletteItem >= 0) {
        // PaletteItem counts from 0 while palette numbers count from 1; for example, an item of 1
        // gives palette 2.
        c.Palette = f.Bank()->PaletteItem + 1;
    } else if (f.Cat().PalCount > 0) {
        // With no bank preference, the first listed palette is used when any exist.
        c.Palette = 1;
    } else {
        Note("\"" + f.ShownName()
            + "\" lists no palettes, so the texture is taken as 16-bit colours, as the window does");
    }
    return c;
}

int ChooseClutRow(const vu2::Document& f, const ViewOptions& o, const TextureChoice& c)
{
    // Returns row 0 when the command has no --clut or it was not given.
    if (!o.ClutGiven || !o.ClutGiven->count())
        return 0;
    if (c.PaletteArgument() == vu2::kNoPalette) {
        Note("without a palette there are no CLUT rows, so --clut is ignored");
        return 0;
    }
    const int rows = c.ClutRows(f.Cat());
    // Row 0 is what the window shows when its CLUT list is empty.
    if (o.Clut > 0 && o.Clut >= rows)
        throw vu2::Error("CLUT row " + std::to_string(o.Clut) + " is out of range: palette " + std::to_string(c.Palette)
            + " of \"" + f.ShownName() + "\" at " + std::to_string(c.Depth) + " bits has "
            + (rows > 0 ? "CLUT rows 0.." + std::to_string(rows - 1) : std::string("no CLUT rows")));
    // Never negative, because --clut is checked with NonNegativeNumber.
    return o.Clut;
}

// Which commands apply follows the image's kind, as the buttons the window shows do.
void RequireTexture(const vu2::Document& f, int n)
{
    const uint8_t kind = KindOf(f, n);
    // A raw picture gets a message pointing to the raw commands; other kinds that are not textures
    // get the generic refusal below.
    if (kind == vu2::kImageRaw)
        throw vu2::Error(Named(f, n)
            + " is a raw 320 x 240 picture, not a texture: it goes out with bmp or png "
              "and comes back with replace-bmp or replace-png");
    if (kind != vu2::kImageTim && kind != vu2::kImageSelfContained)
        throw vu2::Error(Named(f, n) + " is of a kind the tool shows no picture for");
}

void RequireRawPicture(const vu2::Document& f, int n)
{
    const uint8_t kind = KindOf(f, n);
    // The mirror of RequireTexture: textures are sent to the texture commands and unknown kinds
    // are refused.
    if (kind == vu2::kImageTim || kind == vu2::kImageSelfContained)
        throw vu2::Error(Named(f, n)
            + " is a texture, not a raw picture: it goes out with tim or png "
              "and comes back with replace-tim");
    if (kind != vu2::kImageRaw)
        throw vu2::Error(Named(f, n) + " is of a kind the tool shows no picture for");
}

void NoteOptionsIgnored(const vu2::Document& f, int n, const ViewOptions& o)
{
    // Silent unless at least one of --depth, --palette or --clut was given.
    if (!o.Any())
        return;
    const char* why = KindOf(f, n) == vu2::kImageRaw ? " is a raw picture" : " carries its own colours (or none)";
    Note(Named(f, n) + why + ", so depth, palette and CLUT options are ignored, as in the window");
}

// 8 bits per channel; RGBA with transparency when it is asked for.
void WritePng(const vu2::PngPicture& picture, bool alpha, const std::string& path, const std::string& what,
    const vu2::FilesInUse& inUse)
{
    // Checked before encoding, so no empty PNG is written; the message quotes the decoded width
    // and height.
    if (picture.Colours.Empty())
        throw vu2::Error(what + " decodes to no pixels (" + std::to_string(picture.Colours.Width) + " x "
            + std::to_string(picture.Colours.Height) + "), so there is no picture to save");
    vu2::WriteFileSafely(path,
        vu2::EncodePng(picture.Colours, alpha ? std::span<const uint8_t>(picture.Alpha) : std::span<const uint8_t>()),
        inUse);
}

void WritePng(const vu2::Bitmap& bitmap, const std::string& path, const std::string& what, const vu2::FilesInUse& inUse)
{
    // A bare bitmap has no alpha plane, so it is always written as RGB.
    WritePng(vu2::PngPicture{bitmap, {}}, false, path, what, inUse);
}

// "pic.png" becomes "pic-clut03.png".
std::string ClutFileName(const std::string& out, int row)
{
    const fs::path path = out;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-clut%02d", row);
    // For example, row 3 with "out/pic.png" gives "out/pic-clut03.png", and with a name that has
    // no extension, "pic-clut03". Rows from 100 up get three digits.
    return (path.parent_path() / (path.stem().string() + suffix + path.extension().string())).string();
}

struct ImageArgs {
    // Other is OUT for exporting commands and IN for replacing ones.
    std::string File, Other; // Other: OUT or IN
    // Kept as text and turned into a number by ImageNumber against the loaded file.
    std::string Image;
    std::string Backup = "first";
    ViewOptions View;
    bool AllCluts = false;
    bool Alpha = false;
};

// The picture as the window shows it; with --alpha, transparent colours get alpha 0.
void SavePicture(const vu2::Document& f, int n, const vu2::ImageChoice& choice, bool alpha, const std::string& out)
{
    vu2::PngPicture picture;
    try {
        // With alpha, ImagePicture supplies the transparency plane; otherwise the plain decode is
        // wrapped with no alpha.
        picture = alpha ? vu2::ImagePicture(f.Cat(), n, choice, true)
                        : vu2::PngPicture{vu2::DecodeImage(f.Cat(), n, choice), {}};
    } catch (const std::exception& e) {
        // Decoding failures are rethrown with the image's name; errors while writing the PNG are
        // outside the try and pass through as they are.
        throw vu2::Error(Named(f, n) + " could not be read: " + e.what());
    }
    WritePng(picture, alpha, out, Named(f, n), vu2::LoadedFileInUse(f.Cat()));
}

void AddAlphaOption(CLI::App& sub, bool& alpha)
{
    sub.add_flag("--alpha", alpha,
        "Write RGBA: the transparent colour word 0x0000 (and CLUT entries holding it) gets alpha 0. Without it "
        "the PNG is RGB, exactly as the window shows the picture");
}

CLI::App* AddImageCommand(CLI::App& app, const char* name, const char* help, ImageArgs& args, bool writes,
    const char* otherName, const char* otherHelp)
{
    // FILE, IMAGE and the OUT/IN name are registered in this order, which is their positional
    // order on the command line; only writing commands get --backup.
    CLI::App* sub = app.add_subcommand(name, help);
    sub->add_option("FILE", args.File, writes ? "Game file to change" : "Game file to read")->required();
    sub->add_option("IMAGE", args.Image, "Image number, from 1 (the image list's line)")->type_name("INT")->required();
    sub->add_option(otherName, args.Other, otherHelp)->required();
    if (writes)
        AddBackupOption(*sub, args.Backup);
    return sub;
}

void AddTim(CLI::App& app, const GlobalOptions& global, Runner& run)
{
    auto args = std::make_shared<ImageArgs>();
    CLI::App* sub = AddImageCommand(app, "tim", "Save a texture as a standalone TIM file, as \"Extract TIM\"", *args,
        false, "OUT", "TIM file to write");
    AddViewOptions(*sub, args->View, false);
    sub->footer("Pictures inside compressed entries are saved as they are shown: with their own 256 colours or "
                "as 16-bit colours; --depth and --palette do not apply to them.");
    sub->callback([&global, &run, args] {
        run = [&global, args] {
            vu2::Document f;
            Open(global, args->File, OpenFor::Reading, f);
            const int n = ImageNumber(f.Cat(), args->Image, f.ShownName());
            RequireTexture(f, n);
            vu2::Bytes tim;
            // A texture that carries its own colours ignores the view options: its own CLUT is
            // used when ImageHasClut is 1, else none.
            if (KindOf(f, n) == vu2::kImageSelfContained) {
                NoteOptionsIgnored(f, n, args->View);
                const bool own = f.Cat().ImageHasClut[static_cast<size_t>(n)] == 1;
                tim = vu2::ReadyTIM(f.Cat(), static_cast<uint16_t>(n), own ? vu2::kOwnPalette : vu2::kNoPalette, 2);
            } else {
                // A plain texture goes through the full depth and palette choice.
                const TextureChoice c = ChooseTexture(f, args->View);
                tim = vu2::ReadyTIM(f.Cat(), static_cast<uint16_t>(n), c.PaletteArgument(), c.Flags());
            }
            vu2::WriteFileSafely(args->Other, tim, vu2::LoadedFileInUse(f.Cat()));
        };
    });
}

void AddReplaceTim(CLI::App& app, const GlobalOptions& global, Runner& run)
{
    auto args = std::make_shared<ImageArgs>();
    CLI::App* sub = AddImageCommand(app, "replace-tim",
        "Put a TIM file back into a texture's image entry and, with a palette, its palette entry, as \"Replace TIM\"",
        *args, true, "IN", "TIM file to read");
    AddViewOptions(*sub, args->View, false);
    sub->footer("With a palette (--depth 4 or 8) the TIM's CLUT block goes into that palette's entry; at 16 bits only "
                "its first block is written, as the image. In ITEM.DAT the default palette is 2, as in the window.\n"
                "A texture bank keeps exactly 8192 (ITEM.DAT) or 12288 (FILE.DAT) bytes per image and 512 per "
                "palette; a TIM that does not fit is refused and nothing is written.");
    sub->callback([&global, &run, args] {
        run = [&global, args] {
            vu2::Document f;
            Open(global, args->File, OpenFor::Writing, f);
            const int n = ImageNumber(f.Cat(), args->Image, f.ShownName());
            // The kind and writability checks run before IN is read, so a wrong image or a
            // read-only file fails without touching the source.
            RequireTexture(f, n);
            vu2::CheckWritable(f.Cat());
            const vu2::Bytes tim = vu2::ReadReplacementSource(f.Cat(), args->Other);
            // kOwnPalette stays for textures that carry their own colours; others take the chosen
            // palette argument, which is kNoPalette at 16 bits.
            int32_t palette = vu2::kOwnPalette;
            if (KindOf(f, n) == vu2::kImageSelfContained)
                NoteOptionsIgnored(f, n, args->View);
            else
                palette = ChooseTexture(f, args->View).PaletteArgument();
            vu2::ScanView after;
            f.ReplaceTim(tim, n, palette, BackupMode(args->Backup, args->Other), after);
        };
    });
}

void AddPng(CLI::App& app, const GlobalOptions& global, Runner& run)
{
    auto args = std::make_shared<ImageArgs>();
    CLI::App* sub = AddImageCommand(app, "png", "Save a picture exactly as the window shows it, as an 8-bit RGB PNG",
        *args, false, "OUT", "PNG file to write");
    AddViewOptions(*sub, args->View, true);
    sub->add_flag("--all-cluts", args->AllCluts,
           "Save one PNG per CLUT row of the chosen palette: OUT with -clut00, -clut01, ... before its "
           "extension (pic.png: pic-clut00.png, ...); the names written are printed")
        ->excludes(args->View.ClutGiven);
    AddAlphaOption(*sub, args->Alpha);
    sub->footer("Raw pictures and pictures inside compressed entries have no depth, palette or CLUT choice.");
    sub->callback([&global, &run, args] {
        run = [&global, args] {
            vu2::Document f;
            Open(global, args->File, OpenFor::Reading, f);
            const int n = ImageNumber(f.Cat(), args->Image, f.ShownName());
            // Raw pictures and self-contained textures are saved with an empty choice, and
            // --all-cluts is refused for them since they have no rows.
            if (KindOf(f, n) != vu2::kImageTim) {
                if (KindOf(f, n) != vu2::kImageRaw && KindOf(f, n) != vu2::kImageSelfContained)
                    throw vu2::Error(Named(f, n) + " is of a kind the tool shows no picture for");
                if (args->AllCluts)
                    throw vu2::Error(Named(f, n) + " offers no CLUT rows to choose from");
                NoteOptionsIgnored(f, n, args->View);
                SavePicture(f, n, {}, args->Alpha, args->Other);
                return;
            }
            const TextureChoice c = ChooseTexture(f, args->View);
            // The CLUT row starts at 0 and is set below, either from --clut or per loop row.
            vu2::ImageChoice choice{c.PaletteArgument(), c.Flags(), 0};
            if (!args->AllCluts) {
                choice.ClutRow = ChooseClutRow(f, args->View, c);
                SavePicture(f, n, choice, args->Alpha, args->Other);
                return;
            }
            // For example, 3 rows with OUT pic.png write pic-clut00.png to pic-clut02.png,
            // printing each name after it is written. A failure partway leaves the earlier files
            // in place.
            const int rows = c.ClutRows(f.Cat());
            if (rows < 1)
                throw vu2::Error(Named(f, n) + " offers no CLUT rows to choose from "
                    + (c.PaletteArgument() == vu2::kNoPalette ? std::string("without a palette (add --depth 4 or 8)")
                                                              : "with palette " + std::to_string(c.Palette) + " at "
                                + std::to_string(c.Depth) + " bits"));
            for (int row = 0; row < rows; ++row) {
                choice.ClutRow = row;
                const std::string out = ClutFileName(args->Other, row);
                SavePicture(f, n, choice, args->Alpha, out);
                std::cout << out << '\n';
            }
        };
    });
}

void AddTimToPng(CLI::App& app, Runner& run)
{
    struct Args {
        std::string In, Out;
        int Clut = 0;
    };
    auto args = std::make_shared<Args>();
    CLI::App* sub = app.add_subcommand(
        "tim2png", "Save a standalone TIM file as an 8-bit RGB PNG, decoded exactly as the window decodes TIMs");
    sub->add_option("IN", args->In, "TIM file to read")->required();
    sub->add_option("OUT", args->Out, "PNG file to write")->required();
    sub->add_option("--clut", args->Clut,
           "CLUT row from 0: which 16 (4-bit) or 256 (8-bit) of the stored colours; colours the TIM does not "
           "hold show black")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    sub->callback([&run, args] {
        run = [args] {
            vu2::Bitmap bitmap;
            // Reads the TIM whole and decodes the requested CLUT row into the bitmap; no game file
            // is opened.
            vu2::TimToBitmap(vu2::ReadWholeFile(args->In), args->Clut, bitmap);
            WritePng(bitmap, args->Out, "\"" + args->In + "\"", vu2::SourceInUse(args->In));
        };
    });
}

void AddBmp(CLI::App& app, const GlobalOptions& global, Runner& run)
{
    auto args = std::make_shared<ImageArgs>();
    CLI::App* sub
        = AddImageCommand(app, "bmp", "Save a raw 320 x 240 picture as a 24-bit BMP, as \"Extract image to BMP\"",
            *args, false, "OUT", "BMP file to write (no extension is added)");
    sub->callback([&global, &run, args] {
        run = [&global, args] {
            vu2::Document f;
            Open(global, args->File, OpenFor::Reading, f);
            const int n = ImageNumber(f.Cat(), args->Image, f.ShownName());
            // Only raw pictures are accepted, and they are decoded with an empty choice before
            // conversion to BMP.
            RequireRawPicture(f, n);
            vu2::WriteFileSafely(
                args->Other, vu2::BitmapToBMP(vu2::DecodeImage(f.Cat(), n, {})), vu2::LoadedFileInUse(f.Cat()));
        };
    });
}

// replace-bmp and replace-png differ only in how the file becomes a raw picture.
void AddReplaceRaw(CLI::App& app, const GlobalOptions& global, Runner& run, const char* name, const char* help,
    const char* inHelp, vu2::Bytes (*convert)(const vu2::Catalogue& cat, const std::string& path))
{
    auto args = std::make_shared<ImageArgs>();
    // Serves replace-bmp through the `convert` function pointer; the conversion runs only after
    // the image kind and writability checks have passed.
    CLI::App* sub = AddImageCommand(app, name, help, *args, true, "IN", inHelp);
    sub->footer("The picture's colours keep their top five bits per channel; bit 15 of every colour word becomes 0. "
                "A bare .PXL file is replaced whole; an archive's entry is LZSS-encoded first when it is compressed.");
    sub->callback([&global, &run, args, convert] {
        run = [&global, args, convert] {
            vu2::Document f;
            Open(global, args->File, OpenFor::Writing, f);
            const int n = ImageNumber(f.Cat(), args->Image, f.ShownName());
            RequireRawPicture(f, n);
            vu2::CheckWritable(f.Cat());
            // `convert` receives the catalogue, so it reads IN through ReadReplacementSource with
            // the loaded file in view.
            const vu2::Bytes raw = convert(f.Cat(), args->Other);
            vu2::ScanView after;
            f.ReplaceRawImage(n, raw, BackupMode(args->Backup, args->Other), after);
        };
    });
}

vu2::Bytes RawFromBmp(const vu2::Catalogue& cat, const std::string& path)
{
    return vu2::BMPToPXL(vu2::ReadReplacementSource(cat, path));
}
std::string Rounded(double v)
{
    // lround rounds halves away from zero, so 2.5 gives "3".
    return std::to_string(static_cast<long long>(std::lround(v)));
}

std::string ReportText(const vu2::MappingReport& r)
{
    // For example, 12 changed, a new row and 3 approximated with a largest error of 4.6 give "12
    // pixels changed, new CLUT row, 3 approximated (largest error 5)".
    std::string text = std::to_string(r.Changed) + " pixels changed";
    if (r.ClutChanged)
        text += ", new CLUT row";
    if (r.Approximated > 0)
        text += ", " + std::to_string(r.Approximated) + " approximated (largest error " + Rounded(r.LargestError) + ")";
    return text;
}

// A count on the terminal for long runs; nothing when stderr is a file or pipe.
vu2::BatchProgress Progress()
{
    // An empty BatchProgress is returned when stderr is not a terminal.
    if (!isatty(STDERR_FILENO))
        return {};
    return [](size_t done, size_t total) {
        // '\r' rewrites the same line, for example "5 / 120 pictures". At the end, "\r\033[K"
        // clears it so the count does not remain above later output.
        std::fprintf(stderr, "\r%zu / %zu pictures", done, total);
        if (done == total)
            std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    };
}

const char* StatusName(vu2::ImportLine::Status state)
{
    using Status = vu2::ImportLine::Status;
    // Every Status value is covered. Unchanged, and any value outside the enum, falls through to
    // "unchanged".
    switch (state) {
    case Status::Imported:
        return "imported";
    case Status::Refused:
        return "refused";
    case Status::Held:
        return "not written";
    case Status::Missing:
        return "missing";
    case Status::Unchanged:
        break;
    }
    return "unchanged";
}

void PrintImport(const vu2::BatchImportResult& result, bool json)
{
    using Status = vu2::ImportLine::Status;
    if (json) {
        nlohmann::ordered_json images = nlohmann::ordered_json::array();
        for (const vu2::ImportLine& l : result.Lines)
            images.push_back({{"image", l.Image}, {"file", l.File}, {"status", StatusName(l.State)},
                {"changed", l.Report.Changed}, {"approximated", l.Report.Approximated},
                {"largest_error", std::lround(l.Report.LargestError)}, {"why", l.Why}});
        std::cout << nlohmann::ordered_json{{"images", images}, {"unlisted", result.Unlisted},
            {"written", result.Written}}
                         .dump(2)
                  << '\n';
        return;
    }
    // In the totals, Missing lines count as unchanged; held pictures appear in the summary only
    // when there are any.
    size_t imported = 0, unchanged = 0, refused = 0, held = 0;
    for (const vu2::ImportLine& l : result.Lines) {
        std::cout << l.File << " (image " << l.Image << "): ";
        switch (l.State) {
        case Status::Imported:
            ++imported;
            std::cout << "imported (" << ReportText(l.Report) << ")";
            break;
        case Status::Held:
            ++held;
            std::cout << "not written (" << ReportText(l.Report) << "), because another picture was refused";
            break;
        case Status::Refused:
            ++refused;
            std::cout << "refused (" << l.Why << ")";
            break;
        case Status::Missing:
            ++unchanged;
            std::cout << l.Why;
            break;
        case Status::Unchanged:
            ++unchanged;
            std::cout << "unchanged" << (l.Why.empty() ? "" : " (" + l.Why + ")");
            break;
        }
        std::cout << '\n';
    }
    if (!result.Unlisted.empty()) {
        std::cout << "not named by the manifest, so not imported:";
        for (const std::string& name : result.Unlisted)
            std::cout << ' ' << name;
        std::cout << '\n';
    }
    std::cout << imported << " imported, " << unchanged << " unchanged, " << refused << " refused";
    if (held > 0)
        std::cout << ", " << held << " not written";
    // The written flag from the batch result, not the counts, decides the last phrase.
    std::cout << "; " << (result.Written ? "the file was rewritten once" : "nothing was written") << '\n';
}

// The texture choice of --depth, --palette and --clut for image `n`; pictures
// that carry their own colours (or none) and raw pictures take none.
vu2::ImageChoice ChoiceFor(const vu2::Document& f, int n, const ViewOptions& o)
{
    // Used by replace-png. It takes the same path as png, so a non-texture gets the ignore note
    // and an empty choice.
    if (KindOf(f, n) != vu2::kImageTim) {
        NoteOptionsIgnored(f, n, o);
        return {};
    }
    const TextureChoice c = ChooseTexture(f, o);
    return {c.PaletteArgument(), c.Flags(), ChooseClutRow(f, o, c)};
}

void AddReplacePng(CLI::App& app, const GlobalOptions& global, Runner& run)
{
    auto args = std::make_shared<ImageArgs>();
    // These flags live outside ImageArgs and are shared_ptrs, so the run closure captures them by
    // value and they outlive registration.
    auto strict = std::make_shared<bool>(false);
    auto newClut = std::make_shared<bool>(false);
    auto recolourShared = std::make_shared<bool>(false);
    CLI::App* sub = AddImageCommand(app, "replace-png",
        "Put an edited PNG back into any picture as a difference: unchanged pixels keep their stored values", *args,
        true, "IN", "PNG file to read (any colour type and bit depth)");
    AddViewOptions(*sub, args->View, true);
    CLI::Option* strictFlag = sub->add_flag("--strict", *strict,
        "Refuse when a changed colour has no exact entry in the CLUT row, instead of taking the nearest");
    CLI::Option* newClutFlag = sub->add_flag("--new-clut", *newClut,
                                      "At 4 or 8 bits: build a new CLUT row for the picture (at most 16 or 256 "
                                      "colours) and write it with the pixels. Refused when the row changes the "
                                      "colours of other textures shown at that depth and palette, which are named")
                                   ->excludes(strictFlag);
    sub->add_flag("--recolour-shared", *recolourShared,
           "With --new-clut: write the row even though it changes the colours of the other textures named")
        ->needs(newClutFlag);
    sub->add_flag("--alpha", args->Alpha,
        "The PNG was saved by png --alpha: a transparent pixel there has alpha 0, so opaque black over it is a "
        "change. Without it a transparent pixel was saved as black, and only alpha 0 or another colour changes it");
    sub->footer("The PNG must have the size the picture has at the chosen depth. A pixel showing what the export "
                "wrote there keeps its stored value (index or colour word) exactly. A changed pixel at 16 bits "
                "becomes the nearest 15-bit colour with the stored word's bit 15: fully transparent -> 0x0000, "
                "opaque black -> 0x8000. At 4 "
                "and 8 bits it takes the CLUT entry of exactly its colour, else the nearest, and the count of "
                "approximated pixels and the largest error are printed. Nothing is written when nothing changed.");
    sub->callback([&global, &run, args, strict, newClut, recolourShared] {
        run = [&global, args, strict, newClut, recolourShared] {
            vu2::Document f;
            Open(global, args->File, OpenFor::Writing, f);
            const int n = ImageNumber(f.Cat(), args->Image, f.ShownName());
            vu2::CheckWritable(f.Cat());
            // The option notes and CLUT range errors come before the PNG is read or decoded.
            const vu2::ImageChoice choice = ChoiceFor(f, n, args->View);
            const vu2::PngPicture png
                = vu2::DecodePng(vu2::ReadReplacementSource(f.Cat(), args->Other), "\"" + args->Other + "\"");
            vu2::PngImportRules rules;
            rules.Strict = *strict;
            rules.NewClut = *newClut;
            rules.Alpha = args->Alpha;
            // Handed to PlanPng through the rules. It joins the image numbers as "3, 7"; without
            // --recolour-shared it throws, so nothing is planned or written, and with it it notes
            // the images and consents.
            rules.ConfirmSharedClut = [recolourShared](const std::vector<int>& images) {
                std::string list;
                for (int other : images)
                    list += (list.empty() ? "" : ", ") + std::to_string(other);
                if (!*recolourShared)
                    throw vu2::Error("the new CLUT row would also change the colours of images " + list
                        + ", shown with the same row; add --recolour-shared to change them too. Nothing was written");
                Note("the new CLUT row also changes the colours of images " + list);
                return true;
            };
            const vu2::PngImportPlan plan = f.PlanPng(n, choice, png, rules, "\"" + args->Other + "\"");
            // An empty update list means the PNG matched what is stored, so the file is not
            // rewritten.
            if (plan.Updates.empty()) {
                std::cout << Named(f, n) << ": unchanged, nothing written\n";
                return;
            }
            vu2::ScanView after;
            // ApplyPngs takes a list of plans; here it is a single one.
            f.ApplyPngs({plan}, BackupMode(args->Backup, args->Other), after);
            std::cout << Named(f, n) << ": imported (" << ReportText(plan.Report) << ")\n";
        };
    });
}

void AddExportPngs(CLI::App& app, const GlobalOptions& global, Runner& run)
{
    auto args = std::make_shared<ImageArgs>();
    CLI::App* sub = app.add_subcommand(
        "export-pngs", "Save every picture of a file as PNG into a folder, with a manifest.json for import-pngs");
    sub->add_option("FILE", args->File, "Game file to read")->required();
    sub->add_option("DIR", args->Other, "Folder to write (made when missing)")->required();
    AddViewOptions(*sub, args->View, true);
    AddAlphaOption(*sub, args->Alpha);
    sub->footer("Textures are shown with the given depth, palette and CLUT row, or as the window starts; pictures "
                "with their own colours and raw pictures as they are. Files: image-001.png, ... and manifest.json "
                "(per image: entry, image number, depth, palette, CLUT row, size, a hash of the pixels and one of the "
                "PNG file).");
    sub->callback([&global, &run, args] {
        run = [&global, args] {
            vu2::Document f;
            Open(global, args->File, OpenFor::Reading, f);
            // create_directories also makes missing parent folders and does nothing when DIR
            // already exists.
            fs::create_directories(args->Other);
            // The texture choice is computed on the first texture image and reused for all the
            // rest. Its notes and errors therefore appear once, and a file without such textures
            // never checks --palette or --clut.
            std::optional<vu2::ImageChoice> texture;
            auto choose = [&](int n) {
                if (KindOf(f, n) != vu2::kImageTim)
                    return vu2::ImageChoice{};
                if (!texture) {
                    const TextureChoice c = ChooseTexture(f, args->View);
                    texture = vu2::ImageChoice{c.PaletteArgument(), c.Flags(), ChooseClutRow(f, args->View, c)};
                }
                return *texture;
            };
            const vu2::Manifest manifest = vu2::ExportPngs(f.Cat(), choose, args->Alpha, args->Other, Progress());
            size_t skipped = 0;
            // Skipped images stay in the manifest; each one is reported on stderr here.
            for (const vu2::ManifestImage& m : manifest.Images)
                if (!m.Skipped.empty()) {
                    ++skipped;
                    std::cerr << "vu2vu-cli: " << Named(f, m.Image) << " could not be read (" << m.Skipped
                              << "); skipped\n";
                }
            // For example, 40 manifest images with 2 skipped print "38 pictures written".
            std::cout << manifest.Images.size() - skipped << " pictures written to \"" << args->Other << "\"";
            if (skipped > 0)
                std::cout << ", " << skipped << " skipped (marked in the manifest)";
            std::cout << '\n';
            // The throw comes after the summary, so the written PNGs stay and the exit status
            // still reports the failure.
            if (skipped > 0)
                throw vu2::Error(std::to_string(skipped) + " pictures could not be read and were not exported");
        };
    });
}

void AddImportPngs(CLI::App& app, const GlobalOptions& global, Runner& run)
{
    struct Args {
        std::string File, Dir, Backup = "first";
        vu2::BatchImportOptions Options;
        bool Json = false;
    };
    auto args = std::make_shared<Args>();
    CLI::App* sub = app.add_subcommand("import-pngs",
        "Put back the PNGs of an export-pngs folder whose pixels changed, all in one rewrite of the file");
    sub->add_option("FILE", args->File, "Game file to change")->required();
    sub->add_option("DIR", args->Dir, "Folder written by export-pngs")->required();
    sub->add_flag("--dry-run", args->Options.DryRun, "Report what would be imported; write nothing");
    sub->add_flag("--strict", args->Options.Strict, "Refuse a picture whose new colours the CLUT row lacks");
    sub->add_flag("--json", args->Json,
        "One JSON object: images (image, file, status, changed, approximated, "
        "largest_error, why) and written");
    AddBackupOption(*sub, args->Backup);
    sub->footer("One line per picture: unchanged, imported (pixels changed, approximated) or refused (why). A refused "
                "picture stops the import before anything is written. After writing, the file is read again and "
                "every changed picture and every other entry is checked.");
    sub->callback([&global, &run, args] {
        run = [&global, args] {
            vu2::Document f;
            // A dry run opens the file for reading and skips the writability check.
            Open(global, args->File, args->Options.DryRun ? OpenFor::Reading : OpenFor::Writing, f);
            if (!args->Options.DryRun)
                vu2::CheckWritable(f.Cat());
            vu2::ScanView view;
            const vu2::BatchImportResult result
                = f.ImportPngs(args->Dir, args->Options, BackupMode(args->Backup), view, Progress());
            PrintImport(result, args->Json);
            // The report is printed first, so the refused picture's reason is shown before the
            // error exit.
            if (result.Refused())
                throw vu2::Error("a picture was refused, so nothing was written");
        };
    });
}

} // namespace

void AddImageCommands(CLI::App& app, const GlobalOptions& global, Runner& run)
{
    // This is the order the commands are registered, which CLI11 follows when listing subcommands
    // in help.
    AddTim(app, global, run);
    AddReplaceTim(app, global, run);
    AddPng(app, global, run);
    AddTimToPng(app, run);
    AddBmp(app, global, run);
    // replace-bmp is the only command built with AddReplaceRaw here; RawFromBmp converts its
    // input.
    AddReplaceRaw(app, global, run, "replace-bmp",
        "Put a 320 x 240 24-bit BMP in place of a raw picture, as \"Replace image from BMP\"",
        "BMP file to read: its last 230400 bytes are taken as the pixel rows, bottom row first", RawFromBmp);
    AddReplacePng(app, global, run);
    AddExportPngs(app, global, run);
    AddImportPngs(app, global, run);
}

} // namespace vu2cli
