/*
 * Works out how a decoded PNG lands in a stored image: the default view of an image, its depth
 * under a choice, the picture it shows, and a plan of entry updates that replace it. PlanPngImport
 * reads the stored image and maps the PNG's pixels onto it, optionally with a freshly built CLUT.
 * It then lists the other textures a changed CLUT would recolour and turns the result into entry
 * updates. ApplyPngImports merges several plans into one write and refuses two different writes to
 * one entry. It also passes a check that reads the new file again and compares each image with its
 * plan.
 */
#include "document/PngImport.h"

#include "base/Errors.h"
#include "document/LoadedFile.h"
#include "document/StoredImage.h"
#include "images/NewClut.h"
#include "images/TimAssembly.h"

#include <algorithm>
#include <map>
#include <string>

namespace vu2 {

namespace {

std::string Size(int w, int h)
{
    return std::to_string(w) + " x " + std::to_string(h);
}

// Empty for anything but a TIM; a TIM without a palette is described as 16 bits.
std::string DepthText(const Catalogue& cat, int n, const ImageChoice& choice)
{
    const uint8_t kind = cat.ImageKind[static_cast<size_t>(n)];
    if (kind != kImageTim)
        return "";
    if (choice.Palette <= 0)
        return " at 16 bits";
    return " at " + std::to_string(ChoiceDepth(cat, n, choice)) + " bits with palette " + std::to_string(choice.Palette)
        + ", CLUT row " + std::to_string(std::max(0, choice.ClutRow));
}

// Whether image `n`, shown with `choice`, has a pixel whose CLUT entry
// changes from `before` to `after`. A picture that cannot be read is counted:
// the user should hear of it rather than not.
bool Recoloured(const Catalogue& cat, int n, const ImageChoice& choice, const std::vector<uint16_t>& before,
    const std::vector<uint16_t>& after)
{
    try {
        const StoredPicture shown = ReadStoredImage(cat, n, choice).Picture;
        // A value outside either CLUT is ignored, since one side has no colour to compare.
        for (const uint16_t v : shown.Values)
            if (v < before.size() && v < after.size() && before[v] != after[v])
                return true;
        return false;
    } catch (const std::exception&) {
        return true;
    }
}

} // namespace

ImageChoice DefaultImageChoice(const Catalogue& cat, const std::optional<BankSelection>& bank, int n)
{
    // The default is no palette (the 16-bit view), 8-bit flags and row 0; only a TIM in a bank
    // that asks for 8bpp gets a palette.
    ImageChoice c{0, kTimFlags8Bit, 0};
    if (n < 1 || n > cat.ImagesListed() || cat.ImageKind[static_cast<size_t>(n)] != kImageTim)
        return c;
    if (!bank || !bank->DepthTo8bpp)
        return c;
    // PaletteItem counts from 0 and palettes from 1, so item 2 gives palette 3; without an item,
    // palette 1 is used when any palette exists.
    if (bank->PaletteItem >= 0)
        c.Palette = bank->PaletteItem + 1;
    else if (cat.PalCount > 0)
        c.Palette = 1;
    return c;
}

int ChoiceDepth(const Catalogue& cat, int n, const ImageChoice& choice)
{
    const uint8_t kind = cat.ImageKind[static_cast<size_t>(n)];
    if (kind == kImageSelfContained)
        return cat.ImageHasClut[static_cast<size_t>(n)] == 1 ? 8 : 16;
    if (kind != kImageTim || choice.Palette <= 0)
        return 16;
    // For a TIM with a palette, only 4-bit flags give 4; any other flag value reads as 8.
    return choice.Flags == kTimFlags4Bit ? 4 : 8;
}

PngPicture ImagePicture(const Catalogue& cat, int n, const ImageChoice& choice, bool alpha)
{
    return ShownPicture(ReadStoredImage(cat, n, choice).Picture, alpha);
}

PngImportPlan PlanPngImport(Catalogue& cat, const std::optional<BankSelection>& /*bank*/, int n,
    const ImageChoice& choice, const PngPicture& png, const PngImportRules& rules, const std::string& pngName)
{
    StoredImage stored = ReadStoredImage(cat, n, choice);
    StoredPicture& picture = stored.Picture;
    // A size mismatch is refused before any mapping, so nothing is planned for a resized PNG.
    if (png.Colours.Width != picture.Width || png.Colours.Height != picture.Height)
        throw Error(pngName + " is " + Size(png.Colours.Width, png.Colours.Height) + " pixels, but image "
            + std::to_string(n) + DepthText(cat, n, choice) + " is " + Size(picture.Width, picture.Height)
            + ". Nothing was written");

    PngImportPlan plan;
    plan.Image = n;
    plan.Choice = choice;
    MappingRules mapping;
    mapping.Strict = rules.Strict;
    mapping.Alpha = rules.Alpha;
    if (rules.NewClut) {
        // A new CLUT needs a 4- or 8-bit view, and a row the palette really stores.
        if (picture.Depth == 16)
            throw Error("Image " + std::to_string(n) + DepthText(cat, n, choice)
                + " has no CLUT to build anew; choose a palette at 4 or 8 bits. Nothing was written");
        if (!stored.ClutRowStored)
            throw Error("CLUT row " + std::to_string(stored.ClutRow) + " lies outside the colours the palette stores, "
                + "so a new row cannot be written there. Nothing was written");
        // The new CLUT is built with the current CLUT's length, so the row keeps its size.
        mapping.NewClut = BuildClut(png, picture.Clut.size());
    }
    // Copied before MapOnto changes `picture` in place, so the recolour check below can compare
    // the old row with the new one.
    const std::vector<uint16_t> clutBefore = picture.Clut;
    plan.Report = MapOnto(picture, png, mapping);
    plan.Result = picture;
    // With no changed pixel and the CLUT unchanged, Updates stays empty, which callers read as
    // nothing to import.
    if (plan.Report.Changed == 0 && !plan.Report.ClutChanged)
        return plan;

    if (plan.Report.ClutChanged && stored.Kind == kImageTim) {
        // Any texture can be shown with any palette, so what matters is the
        // row under the replacement's own depth and palette, not the view the
        // window starts with: every texture whose colours it changes there.
        for (int other = 1; other <= cat.ImagesListed(); ++other)
            if (other != n && cat.ImageKind[static_cast<size_t>(other)] == kImageTim
                && Recoloured(cat, other, choice, clutBefore, picture.Clut))
                plan.SharingClut.push_back(other);
        // Without a confirm callback the shared row goes ahead; a callback that returns false
        // cancels the whole plan.
        if (!plan.SharingClut.empty() && rules.ConfirmSharedClut && !rules.ConfirmSharedClut(plan.SharingClut))
            throw Error("The new CLUT row was not written, because other images show it. Nothing was written");
    }
    plan.Updates = StoreImage(cat, stored);
    return plan;
}

bool ApplyPngImports(const Catalogue& cat, const std::vector<PngImportPlan>& plans, const EntryRewrite& write)
{
    std::vector<EntryUpdate> updates;
    std::map<int, const Bytes*> written;
    for (const PngImportPlan& plan : plans)
        for (const EntryUpdate& u : plan.Updates) {
            // Keyed by entry number: the first update for an entry is kept, an identical later one
            // is dropped, and a different one stops everything.
            const auto [at, fresh] = written.emplace(u.Entry, &u.Data);
            if (fresh)
                updates.push_back(u);
            else if (*at->second != u.Data)
                throw Error("Entry " + std::to_string(u.Entry)
                    + " would be written differently by two images (a palette they share). Nothing was written");
        }
    // When no plan has updates, `write` is never called and false tells the caller nothing was
    // written.
    if (updates.empty())
        return false;

    // Every untouched entry is compared byte for byte by the rewrite itself;
    // what only a decoder sees is checked here, before the file is replaced.
    const CommitCheck showsImports = [&](const std::string& temporary) {
        // The temporary file is read with the loaded file's reader and selectors; each plan with
        // updates must then match its mapped result in width, height, value count and every word.
        const Catalogue now = ReadAsLoaded(cat, temporary);
        for (const PngImportPlan& plan : plans) {
            if (plan.Updates.empty())
                continue;
            const StoredPicture shown = ReadStoredImage(now, plan.Image, plan.Choice).Picture;
            bool same = shown.Width == plan.Result.Width && shown.Height == plan.Result.Height
                && shown.Values.size() == plan.Result.Values.size();
            for (size_t i = 0; same && i < shown.Values.size(); ++i)
                same = shown.Word(i) == plan.Result.Word(i);
            if (!same)
                throw Error("image " + std::to_string(plan.Image) + " does not show what was imported");
        }
    };
    write(std::move(updates), showsImports);
    return true;
}

} // namespace vu2
