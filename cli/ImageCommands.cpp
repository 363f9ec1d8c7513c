// tim, replace-tim, png, tim2png, bmp, replace-bmp and replace-png: the Image
// page's commands for scripts, plus PNG, which the window does not offer. Every
// picture is decoded and encoded by the core, exactly as the window does it;
// Qt only turns finished pixels into PNG files and back.
#include "cli/CliSupport.h"

#include "archive/ArchiveSession.h"
#include "base/Errors.h"
#include "base/ReplacementFile.h"
#include "document/LoadedFile.h"
#include "images/ImageDisplay.h"
#include "images/PXLWork.h"
#include "images/TIMVTWork.h"
#include "images/TimAssembly.h"

#include <CLI/CLI.hpp>
#include <QBuffer>
#include <QByteArray>
#include <QByteArrayView>
#include <QImage>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

namespace fs = std::filesystem;

namespace vu2cli {

namespace {

// The file named on the command line, read by the reader of its kind.
struct OpenedFile {
    vu2::Catalogue Cat;
    vu2::ScanView View;
    std::optional<vu2::BankSelection> Bank;
    std::string Path;

    OpenedFile(const GlobalOptions& global, const std::string& path, OpenFor mode)
        : Path(path)
    {
        Bank = LoadFile(global, path, mode, Cat, View);
    }

    uint8_t Kind(int n) const { return Cat.ImageKind[static_cast<size_t>(n)]; }
    std::string Named(int n) const { return "Image " + std::to_string(n) + " of \"" + Path + "\""; }
};

// --depth, --palette and --clut: the Image page's three combo boxes. An option
// left out takes the value the window starts with for the loaded file.
struct ViewOptions {
    int Depth = 16;
    int Palette = 0;
    int Clut = 0;
    CLI::Option* DepthGiven = nullptr;
    CLI::Option* PaletteGiven = nullptr;
    CLI::Option* ClutGiven = nullptr; // stays null for commands without --clut

    bool Any() const { return DepthGiven->count() + PaletteGiven->count() + (ClutGiven ? ClutGiven->count() : 0) > 0; }
};

void AddViewOptions(CLI::App& sub, ViewOptions& o, bool withClut)
{
    o.DepthGiven = sub.add_option("--depth", o.Depth,
                          "Bits per pixel of a texture: 4, 8 or 16 (16: no palette, the pixel words as "
                          "colours). Default as the window starts: 8 for ITEM.DAT and FILE.DAT, else 16")
                       ->check(CLI::IsMember({4, 8, 16}));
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

    int32_t PaletteArgument() const { return Depth == 16 ? vu2::kNoPalette : Palette; }
    uint8_t Flags() const { return Depth == 4 ? vu2::kTimFlags4Bit : vu2::kTimFlags8Bit; }
    // The lines of the window's "CLUT#" list.
    int ClutRows(const vu2::Catalogue& cat) const
    {
        if (PaletteArgument() == vu2::kNoPalette)
            return 0;
        const auto p = static_cast<size_t>(Palette);
        return Depth == 4 ? cat.PalCluts4[p] : cat.PalCluts8[p];
    }
};

TextureChoice ChooseTexture(const OpenedFile& f, const ViewOptions& o)
{
    TextureChoice c;
    c.Depth = o.DepthGiven->count() ? o.Depth : f.Bank && f.Bank->DepthTo8bpp ? 8 : 16;
    if (c.Depth == 16) {
        if (o.PaletteGiven->count())
            Note("at 16 bits a texture takes no palette, so --palette is ignored (add --depth 4 or 8 to use it)");
        return c;
    }
    if (o.PaletteGiven->count()) {
        CheckPaletteNumber(f.Cat, o.Palette, f.Path);
        c.Palette = o.Palette;
    } else if (f.Bank && f.Bank->PaletteItem >= 0) {
        c.Palette = f.Bank->PaletteItem + 1;
    } else if (f.Cat.PalCount > 0) {
        c.Palette = 1;
    } else {
        Note("\"" + f.Path + "\" lists no palettes, so the texture is taken as 16-bit colours, as the window does");
    }
    return c;
}

int ChooseClutRow(const OpenedFile& f, const ViewOptions& o, const TextureChoice& c)
{
    if (!o.ClutGiven || !o.ClutGiven->count())
        return 0;
    if (c.PaletteArgument() == vu2::kNoPalette) {
        Note("without a palette there are no CLUT rows, so --clut is ignored");
        return 0;
    }
    const int rows = c.ClutRows(f.Cat);
    // Row 0 is what the window shows when its CLUT list is empty.
    if (o.Clut > 0 && o.Clut >= rows)
        throw vu2::Error("CLUT row " + std::to_string(o.Clut) + " is out of range: palette " + std::to_string(c.Palette)
            + " of \"" + f.Path + "\" at " + std::to_string(c.Depth) + " bits has "
            + (rows > 0 ? "CLUT rows 0.." + std::to_string(rows - 1) : std::string("no CLUT rows")));
    return o.Clut;
}

// Which commands apply follows the image's kind, as the buttons the window shows do.
void RequireTexture(const OpenedFile& f, int n)
{
    const uint8_t kind = f.Kind(n);
    if (kind == vu2::kImageRaw)
        throw vu2::Error(f.Named(n)
            + " is a raw 320 x 240 picture, not a texture: it goes out with bmp or png "
              "and comes back with replace-bmp or replace-png");
    if (kind != vu2::kImageTim && kind != vu2::kImageSelfContained)
        throw vu2::Error(f.Named(n) + " is of a kind the tool shows no picture for");
}

void RequireRawPicture(const OpenedFile& f, int n)
{
    const uint8_t kind = f.Kind(n);
    if (kind == vu2::kImageTim || kind == vu2::kImageSelfContained)
        throw vu2::Error(f.Named(n)
            + " is a texture, not a raw picture: it goes out with tim or png "
              "and comes back with replace-tim");
    if (kind != vu2::kImageRaw)
        throw vu2::Error(f.Named(n) + " is of a kind the tool shows no picture for");
}

void NoteOptionsIgnored(const OpenedFile& f, int n, const ViewOptions& o)
{
    if (!o.Any())
        return;
    const char* why = f.Kind(n) == vu2::kImageRaw ? " is a raw picture" : " carries its own colours (or none)";
    Note(f.Named(n) + why + ", so depth, palette and CLUT options are ignored, as in the window");
}

vu2::EntryWriter Writer(vu2::Catalogue& cat, const GlobalOptions& global, const std::string& backupMode)
{
    return [&cat, backup = BackupMode(backupMode), mode = ModeIndex(global)](
               int index, vu2::Bytes data, uint16_t p1, uint16_t p2, uint16_t p3, uint16_t p4) mutable {
        vu2::ScanView view;
        vu2::RewriteEntry(cat, index, data, p1, p2, p3, p4, backup, kGameIndex, mode, view);
        // One command, one backup: a second run of the rule would renew the
        // backup with the file half changed.
        backup.Bak = false;
    };
}

// 8 bits per channel, no alpha.
void WritePng(const vu2::Bitmap& bitmap, const std::string& path, const std::string& what, const vu2::FilesInUse& inUse)
{
    if (bitmap.Empty())
        throw vu2::Error(what + " decodes to no pixels (" + std::to_string(bitmap.Width) + " x "
            + std::to_string(bitmap.Height) + "), so there is no picture to save");
    QImage image(bitmap.Width, bitmap.Height, QImage::Format_RGB888);
    if (image.isNull())
        throw vu2::Error("No memory for a picture of " + std::to_string(bitmap.Width) + " x "
            + std::to_string(bitmap.Height) + " pixels");
    for (int y = 0; y < bitmap.Height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < bitmap.Width; ++x) {
            const uint32_t rgb = bitmap.At(x, y);
            line[3 * x] = static_cast<uchar>(rgb >> 16);
            line[3 * x + 1] = static_cast<uchar>(rgb >> 8);
            line[3 * x + 2] = static_cast<uchar>(rgb);
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw vu2::Error("The picture of " + what + " could not be encoded as PNG");
    vu2::WriteFileSafely(
        path, std::span(reinterpret_cast<const uint8_t*>(png.constData()), static_cast<size_t>(png.size())), inUse);
}

// A 320 x 240 PNG as the bitmap a raw picture is made from; transparency is dropped.
vu2::Bitmap ReadRawPng(const vu2::Bytes& bytes, const std::string& path)
{
    QImage image;
    if (!image.loadFromData(
            QByteArrayView(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())), "PNG"))
        throw vu2::Error("\"" + path + "\" is no PNG file that can be read");
    if (image.width() != vu2::kRawWidth || image.height() != vu2::kRawHeight)
        throw vu2::Error("\"" + path + "\" is " + std::to_string(image.width()) + " x " + std::to_string(image.height())
            + " pixels; a raw picture is " + std::to_string(vu2::kRawWidth) + " x " + std::to_string(vu2::kRawHeight)
            + ". Nothing was written");
    image = image.convertToFormat(QImage::Format_RGB32);
    vu2::Bitmap bitmap;
    bitmap.Reset(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            bitmap.Pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width()) + static_cast<size_t>(x)]
                = line[x] & 0xFFFFFFu;
    }
    return bitmap;
}

// "pic.png" becomes "pic-clut03.png".
std::string ClutFileName(const std::string& out, int row)
{
    const fs::path path = out;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-clut%02d", row);
    return (path.parent_path() / (path.stem().string() + suffix + path.extension().string())).string();
}

struct ImageArgs {
    std::string File, Other; // Other: OUT or IN
    std::string Image;
    std::string Backup = "first";
    ViewOptions View;
    bool AllCluts = false;
};

CLI::App* AddImageCommand(CLI::App& app, const char* name, const char* help, ImageArgs& args, bool writes,
    const char* otherName, const char* otherHelp)
{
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
            const OpenedFile f(global, args->File, OpenFor::Reading);
            const int n = ImageNumber(f.Cat, args->Image, f.Path);
            RequireTexture(f, n);
            vu2::Bytes tim;
            if (f.Kind(n) == vu2::kImageSelfContained) {
                NoteOptionsIgnored(f, n, args->View);
                const bool own = f.Cat.ImageHasClut[static_cast<size_t>(n)] == 1;
                tim = vu2::ReadyTIM(f.Cat, static_cast<uint16_t>(n), own ? vu2::kOwnPalette : vu2::kNoPalette, 2);
            } else {
                const TextureChoice c = ChooseTexture(f, args->View);
                tim = vu2::ReadyTIM(f.Cat, static_cast<uint16_t>(n), c.PaletteArgument(), c.Flags());
            }
            vu2::WriteFileSafely(args->Other, tim, vu2::LoadedFileInUse(f.Cat));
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
            OpenedFile f(global, args->File, OpenFor::Writing);
            const int n = ImageNumber(f.Cat, args->Image, f.Path);
            RequireTexture(f, n);
            vu2::CheckWritable(f.Cat);
            const vu2::Bytes tim = vu2::ReadReplacementSource(f.Cat, args->Other);
            int32_t palette = vu2::kOwnPalette;
            if (f.Kind(n) == vu2::kImageSelfContained)
                NoteOptionsIgnored(f, n, args->View);
            else
                palette = ChooseTexture(f, args->View).PaletteArgument();
            vu2::ReplaceTIM(f.Cat, tim, n, palette, Writer(f.Cat, global, args->Backup));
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
    sub->footer("Raw pictures and pictures inside compressed entries have no depth, palette or CLUT choice.");
    sub->callback([&global, &run, args] {
        run = [&global, args] {
            const OpenedFile f(global, args->File, OpenFor::Reading);
            const int n = ImageNumber(f.Cat, args->Image, f.Path);
            if (f.Kind(n) != vu2::kImageTim) {
                if (f.Kind(n) != vu2::kImageRaw && f.Kind(n) != vu2::kImageSelfContained)
                    throw vu2::Error(f.Named(n) + " is of a kind the tool shows no picture for");
                if (args->AllCluts)
                    throw vu2::Error(f.Named(n) + " offers no CLUT rows to choose from");
                NoteOptionsIgnored(f, n, args->View);
                WritePng(vu2::DecodeImage(f.Cat, n, {}), args->Other, f.Named(n), vu2::LoadedFileInUse(f.Cat));
                return;
            }
            const TextureChoice c = ChooseTexture(f, args->View);
            vu2::ImageChoice choice{c.PaletteArgument(), c.Flags(), 0};
            if (!args->AllCluts) {
                choice.ClutRow = ChooseClutRow(f, args->View, c);
                WritePng(vu2::DecodeImage(f.Cat, n, choice), args->Other, f.Named(n), vu2::LoadedFileInUse(f.Cat));
                return;
            }
            const int rows = c.ClutRows(f.Cat);
            if (rows < 1)
                throw vu2::Error(f.Named(n) + " offers no CLUT rows to choose from "
                    + (c.PaletteArgument() == vu2::kNoPalette ? std::string("without a palette (add --depth 4 or 8)")
                                                              : "with palette " + std::to_string(c.Palette) + " at "
                                + std::to_string(c.Depth) + " bits"));
            for (int row = 0; row < rows; ++row) {
                choice.ClutRow = row;
                const std::string out = ClutFileName(args->Other, row);
                WritePng(vu2::DecodeImage(f.Cat, n, choice), out, f.Named(n), vu2::LoadedFileInUse(f.Cat));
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
            const OpenedFile f(global, args->File, OpenFor::Reading);
            const int n = ImageNumber(f.Cat, args->Image, f.Path);
            RequireRawPicture(f, n);
            vu2::WriteFileSafely(
                args->Other, vu2::BitmapToBMP(vu2::DecodeImage(f.Cat, n, {})), vu2::LoadedFileInUse(f.Cat));
        };
    });
}

// replace-bmp and replace-png differ only in how the file becomes a raw picture.
void AddReplaceRaw(CLI::App& app, const GlobalOptions& global, Runner& run, const char* name, const char* help,
    const char* inHelp, vu2::Bytes (*convert)(const vu2::Catalogue& cat, const std::string& path))
{
    auto args = std::make_shared<ImageArgs>();
    CLI::App* sub = AddImageCommand(app, name, help, *args, true, "IN", inHelp);
    sub->footer("The picture's colours keep their top five bits per channel; bit 15 of every colour word becomes 0. "
                "A bare .PXL file is replaced whole; an archive's entry is LZSS-encoded first when it is compressed.");
    sub->callback([&global, &run, args, convert] {
        run = [&global, args, convert] {
            OpenedFile f(global, args->File, OpenFor::Writing);
            const int n = ImageNumber(f.Cat, args->Image, f.Path);
            RequireRawPicture(f, n);
            vu2::CheckWritable(f.Cat);
            const vu2::Bytes raw = convert(f.Cat, args->Other);
            vu2::ReplaceRawImage(f.Cat, n, raw, BackupMode(args->Backup), Writer(f.Cat, global, args->Backup));
        };
    });
}

vu2::Bytes RawFromBmp(const vu2::Catalogue& cat, const std::string& path)
{
    return vu2::BMPToPXL(vu2::ReadReplacementSource(cat, path));
}
vu2::Bytes RawFromPng(const vu2::Catalogue& cat, const std::string& path)
{
    return vu2::BitmapToPXL(ReadRawPng(vu2::ReadReplacementSource(cat, path), path));
}

} // namespace

void AddImageCommands(CLI::App& app, const GlobalOptions& global, Runner& run)
{
    AddTim(app, global, run);
    AddReplaceTim(app, global, run);
    AddPng(app, global, run);
    AddTimToPng(app, run);
    AddBmp(app, global, run);
    AddReplaceRaw(app, global, run, "replace-bmp",
        "Put a 320 x 240 24-bit BMP in place of a raw picture, as \"Replace image from BMP\"",
        "BMP file to read: its last 230400 bytes are taken as the pixel rows, bottom row first", RawFromBmp);
    AddReplaceRaw(app, global, run, "replace-png", "Put a 320 x 240 PNG in place of a raw picture",
        "PNG file to read (any colour type; transparency is dropped)", RawFromPng);
}

} // namespace vu2cli
