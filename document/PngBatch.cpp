/*
 * Exports every picture of the loaded file as a PNG plus a manifest, and imports an edited folder
 * back in one rewrite. For each image, export records its entry, the view choice (depth, palette,
 * CLUT row, alpha), a hash of the pixels and a hash of the PNG bytes. Import reads the manifest
 * and passes over PNGs whose bytes or pixels still match those hashes. For the rest it checks that
 * the file still shows what was exported and plans the change with PlanPngImport. ApplyPngImports
 * gets the plans only when no line was refused and the run is not a dry run.
 */
#include "document/PngBatch.h"

#include "archive/ArchiveSession.h"
#include "base/Errors.h"
#include "base/ReplacementFile.h"
#include "base/Stream.h"
#include "images/TimAssembly.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace vu2 {

namespace {

std::string PngName(int image)
{
    // The number is padded to three digits, so image 7 becomes image-007.png; a number above 999
    // only makes the name longer, and 32 bytes still hold it.
    char name[32];
    std::snprintf(name, sizeof name, "image-%03d.png", image);
    return name;
}

// Only these three kinds yield a picture; export gives any other listed image neither a file nor a
// manifest line.
bool ShowsPicture(const Catalogue& cat, int n)
{
    const uint8_t kind = cat.ImageKind[static_cast<size_t>(n)];
    return kind == kImageTim || kind == kImageRaw || kind == kImageSelfContained;
}

// An edited PNG is a difference against the picture that was exported; once
// the file shows that picture differently (changed by another command, or
// shown under a choice the export would not make), putting the PNG back would
// silently undo the change. A PNG that shows the file's picture as it now is
// changes nothing, and is let through.
void CheckStillAsExported(const Catalogue& cat, const ManifestImage& m, const std::string& pngHash)
{
    const std::string image = "image " + std::to_string(m.Image);
    // The image must still be listed and still name the same entry; otherwise the PNG would be
    // written into whatever the number now points at.
    if (m.Image > cat.ImagesListed() || cat.ImageEntry[static_cast<size_t>(m.Image)] != m.Entry)
        throw Error("the file no longer lists " + image + " in entry " + std::to_string(m.Entry)
            + " as the manifest says; export again");
    const ImageChoice choice = m.Choice();
    // The palette and CLUT row are checked only for a TIM viewed with a palette; the 16-bit view
    // and other kinds need neither.
    if (cat.ImageKind[static_cast<size_t>(m.Image)] == kImageTim && choice.Palette > 0) {
        const auto p = static_cast<size_t>(choice.Palette);
        if (choice.Palette > cat.PalCount)
            throw Error(image + ": the file has no palette " + std::to_string(choice.Palette) + "; export again");
        // 4-bit flags count rows in PalCluts4 and any other flag value counts them in PalCluts8,
        // both indexed by palette number from 1.
        const int rows = choice.Flags == kTimFlags4Bit ? cat.PalCluts4[p] : cat.PalCluts8[p];
        // Row 0 is what the window shows when its CLUT list is empty.
        if (choice.ClutRow > 0 && choice.ClutRow >= rows)
            throw Error(image + ": palette " + std::to_string(choice.Palette) + " at " + std::to_string(m.Depth)
                + " bits has no CLUT row " + std::to_string(choice.ClutRow) + "; export again");
    }
    // The picture is drawn again with the manifest's choice and alpha. If it matches the export's
    // hash, the file is unchanged since the export. If it matches the PNG's own hash, the PNG
    // already equals the file. Either way the import may go on.
    const std::string now = PixelHash(ImagePicture(cat, m.Image, choice, m.Alpha), m.Hash);
    if (now != m.Hash && now != pngHash)
        throw Error(image + " changed in the file since the export; export again");
}

// The export's own bytes hold the export's pixels, which change nothing
// whatever the file now shows; only other bytes (an edit, or an editor's
// re-save of the same pixels) need decoding and comparing pixel by pixel.
// Most of a folder is usually left as it was exported.
bool BytesAsExported(const ManifestImage& m, std::span<const uint8_t> png)
{
    // A manifest line with an empty PngHash never matches, so its PNG is decoded and compared by
    // pixels.
    return !m.PngHash.empty() && FileHash(png) == m.PngHash;
}

} // namespace

bool BatchImportResult::Refused() const
{
    // One refused line is enough to mark the whole result refused; ImportPngs then writes nothing.
    return std::any_of(
        Lines.begin(), Lines.end(), [](const ImportLine& l) { return l.State == ImportLine::Status::Refused; });
}

Manifest ExportPngs(const Catalogue& cat, const std::function<ImageChoice(int image)>& choose, bool alpha,
    const std::string& dir, const BatchProgress& progress)
{
    // The folder must already exist; nothing here creates it.
    if (!fs::is_directory(dir))
        throw Error("\"" + dir + "\" is no folder");
    ReplacementOptions written;
    written.InUse = LoadedFileInUse(cat);
    written.Durable = false;
    Manifest manifest;
    // Only the file name goes into the manifest as its source, not the folder around it.
    manifest.Source = fs::path(cat.DatFileName).filename().string();
    const int count = cat.ImagesListed();
    for (int n = 1; n <= count; ++n) {
        if (ShowsPicture(cat, n)) {
            const ImageChoice choice = choose(n);
            ManifestImage m;
            m.File = PngName(n);
            m.Entry = cat.ImageEntry[static_cast<size_t>(n)];
            m.Image = n;
            m.Depth = ChoiceDepth(cat, n, choice);
            // A non-TIM image always records palette 0 and negative choices clamp to 0; a CLUT row
            // is kept only with a palette, so palette -1 with row 3 is recorded as palette 0, row
            // 0.
            m.Palette = cat.ImageKind[static_cast<size_t>(n)] == kImageTim ? std::max(0, choice.Palette) : 0;
            m.ClutRow = m.Palette > 0 ? std::max(0, choice.ClutRow) : 0;
            m.Alpha = alpha;
            PngPicture picture;
            // One unreadable picture must not cost the user the others; a
            // failure to write, though, would fail for them too.
            try {
                picture = ImagePicture(cat, n, choice, alpha);
            } catch (const std::exception& e) {
                m.Skipped = e.what();
            }
            // A skipped image still gets a manifest line so import can report it; a picture that
            // read without error but came back empty gets neither a file nor a line.
            if (!m.Skipped.empty()) {
                manifest.Images.push_back(std::move(m));
            } else if (!picture.Colours.Empty()) {
                m.Width = picture.Colours.Width;
                m.Height = picture.Colours.Height;
                m.Hash = PixelHash(picture);
                const Bytes png = EncodePng(picture.Colours,
                    alpha ? std::span<const uint8_t>(picture.Alpha) : std::span<const uint8_t>(),
                    m.Depth <= 8 ? PngRows::Plain : PngRows::Filtered);
                m.PngHash = FileHash(png);
                WriteFileSafely((fs::path(dir) / m.File).string(), png, written);
                manifest.Images.push_back(std::move(m));
            }
        }
        // Progress counts every listed image, including those with no picture, so it runs from 1
        // to ImagesListed().
        if (progress)
            progress(static_cast<size_t>(n), static_cast<size_t>(count));
    }
    const std::string text = WriteManifest(manifest);
    // The manifest is written after all the PNGs it names.
    WriteFileSafely((fs::path(dir) / kManifestName).string(),
        std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), written);
    SyncFolder(dir);
    return manifest;
}

BatchImportResult ImportPngs(Catalogue& cat, const std::optional<BankSelection>& bank, const std::string& dir,
    const BatchImportOptions& options, const EntryRewrite& write, const BatchProgress& progress)
{
    // The manifest is read before any PNG, outside any try, so a failure here ends the import with
    // no result at all.
    const Bytes text = ReadWholeFile((fs::path(dir) / kManifestName).string());
    const Manifest manifest = ReadManifest(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));

    BatchImportResult result;
    std::vector<PngImportPlan> plans;
    std::set<std::string> named;
    for (size_t at = 0; at < manifest.Images.size(); ++at) {
        const ManifestImage& m = manifest.Images[at];
        // Every listed name is noted, imported or not, so that the folder scan below reports only
        // PNGs outside the manifest.
        named.insert(m.File);
        ImportLine line;
        line.Image = m.Image;
        line.File = m.File;
        const fs::path path = fs::path(dir) / m.File;
        try {
            if (!m.Skipped.empty()) {
                line.Why = "not exported (" + m.Skipped + "); left unchanged";
            } else if (!fs::exists(path)) {
                line.State = options.Strict ? ImportLine::Status::Refused : ImportLine::Status::Missing;
                line.Why = options.Strict ? "no PNG; refused by the strict rule" : "no PNG; left unchanged";
            } else if (const Bytes bytes = ReadWholeFile(path.string()); !BytesAsExported(m, bytes)) {
                const PngPicture png = DecodePng(bytes, "\"" + m.File + "\"");
                const std::string pngHash = PixelHash(png, m.Hash);
                // Pixels equal to the export (an editor's re-save without edits) also leave the
                // line Unchanged.
                if (pngHash != m.Hash) {
                    // The file is checked against the export before planning, so a stale PNG is
                    // refused rather than mapped.
                    CheckStillAsExported(cat, m, pngHash);
                    PngImportRules rules;
                    rules.Strict = options.Strict;
                    rules.Alpha = m.Alpha;
                    PngImportPlan plan
                        = PlanPngImport(cat, bank, m.Image, m.Choice(), png, rules, "\"" + m.File + "\"");
                    // A plan with no updates means nothing maps differently, and the line stays
                    // Unchanged.
                    if (!plan.Updates.empty()) {
                        line.State = ImportLine::Status::Imported;
                        line.Report = plan.Report;
                        plans.push_back(std::move(plan));
                    }
                }
            }
        } catch (const std::exception& e) {
            // An exception from reading, decoding, checking or planning refuses only this line;
            // the loop goes on so the report covers every image.
            line.State = ImportLine::Status::Refused;
            line.Why = e.what();
        }
        result.Lines.push_back(std::move(line));
        if (progress)
            progress(at + 1, manifest.Images.size());
    }
    std::error_code ec;
    // With the error code overload, a folder that cannot be listed yields no unlisted names
    // instead of throwing.
    for (const auto& item : fs::directory_iterator(dir, ec)) {
        const std::string name = item.path().filename().string();
        // The extension is compared exactly, so only lower-case ".png" files count as unlisted.
        if (item.path().extension() == ".png" && !named.count(name))
            result.Unlisted.push_back(name);
    }
    // Sorted so the report lists unlisted files in a stable order whatever the directory order.
    std::sort(result.Unlisted.begin(), result.Unlisted.end());
    // The import is all or nothing: once any line is refused, every planned line becomes Held and
    // nothing is written.
    if (result.Refused()) {
        for (ImportLine& line : result.Lines)
            if (line.State == ImportLine::Status::Imported) {
                line.State = ImportLine::Status::Held;
                line.Why = "not written, because another picture was refused";
            }
        return result;
    }
    // A dry run stops here with the report fully planned; no plans at all means there is nothing
    // to write.
    if (options.DryRun || plans.empty())
        return result;
    result.Written = ApplyPngImports(cat, plans, write);
    return result;
}

} // namespace vu2
