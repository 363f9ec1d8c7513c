#include "document/PngBatch.h"

#include "archive/ArchiveSession.h"
#include "base/Errors.h"
#include "base/ReplacementFile.h"
#include "base/Stream.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace vu2 {

namespace {

std::string PngName(int image)
{
    char name[32];
    std::snprintf(name, sizeof name, "image-%03d.png", image);
    return name;
}

bool ShowsPicture(const Catalogue& cat, int n)
{
    const uint8_t kind = cat.ImageKind[static_cast<size_t>(n)];
    return kind == kImageTim || kind == kImageRaw || kind == kImageSelfContained;
}

} // namespace

bool BatchImportResult::Refused() const
{
    return std::any_of(
        Lines.begin(), Lines.end(), [](const ImportLine& l) { return l.State == ImportLine::Status::Refused; });
}

Manifest ExportPngs(const Catalogue& cat, const std::function<ImageChoice(int image)>& choose, bool alpha,
    const std::string& dir, const BatchProgress& progress)
{
    if (!fs::is_directory(dir))
        throw Error("\"" + dir + "\" is no folder");
    const FilesInUse inUse = LoadedFileInUse(cat);
    Manifest manifest;
    manifest.Source = fs::path(cat.DatFileName).filename().string();
    const int count = cat.ImagesListed();
    for (int n = 1; n <= count; ++n) {
        if (ShowsPicture(cat, n)) {
            const ImageChoice choice = choose(n);
            const PngPicture picture = ImagePicture(cat, n, choice, alpha);
            ManifestImage m;
            m.File = PngName(n);
            m.Entry = cat.ImageEntry[static_cast<size_t>(n)];
            m.Image = n;
            m.Depth = ChoiceDepth(cat, n, choice);
            m.Palette = cat.ImageKind[static_cast<size_t>(n)] == kImageTim ? std::max(0, choice.Palette) : 0;
            m.ClutRow = m.Palette > 0 ? std::max(0, choice.ClutRow) : 0;
            m.Width = picture.Colours.Width;
            m.Height = picture.Colours.Height;
            m.Alpha = alpha;
            m.Hash = PixelHash(picture);
            if (!picture.Colours.Empty()) {
                WriteFileSafely((fs::path(dir) / m.File).string(),
                    EncodePng(
                        picture.Colours, alpha ? std::span<const uint8_t>(picture.Alpha) : std::span<const uint8_t>()),
                    inUse);
                manifest.Images.push_back(std::move(m));
            }
        }
        if (progress)
            progress(static_cast<size_t>(n), static_cast<size_t>(count));
    }
    const std::string text = WriteManifest(manifest);
    WriteFileSafely((fs::path(dir) / kManifestName).string(),
        std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), inUse);
    return manifest;
}

BatchImportResult ImportPngs(Catalogue& cat, const std::optional<BankSelection>& bank, const std::string& dir,
    const BatchImportOptions& options, const BackupOptions& backup, int gameIndex, int modeIndex, ScanView& view,
    const BatchProgress& progress)
{
    const Bytes text = ReadWholeFile((fs::path(dir) / kManifestName).string());
    const Manifest manifest = ReadManifest(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));

    BatchImportResult result;
    std::vector<PngImportPlan> plans;
    for (size_t at = 0; at < manifest.Images.size(); ++at) {
        const ManifestImage& m = manifest.Images[at];
        ImportLine line;
        line.Image = m.Image;
        line.File = m.File;
        const fs::path path = fs::path(dir) / m.File;
        try {
            if (!fs::exists(path)) {
                line.Why = "no PNG in the folder";
            } else {
                const PngPicture png = DecodePng(ReadWholeFile(path.string()), "\"" + m.File + "\"");
                if (PixelHash(png) != m.Hash) {
                    if (m.Image > cat.ImagesListed() || cat.ImageEntry[static_cast<size_t>(m.Image)] != m.Entry)
                        throw Error("the file no longer lists image " + std::to_string(m.Image) + " in entry "
                            + std::to_string(m.Entry) + " as the manifest says");
                    PngImportRules rules;
                    rules.Strict = options.Strict;
                    rules.Alpha = m.Alpha;
                    PngImportPlan plan
                        = PlanPngImport(cat, bank, m.Image, m.Choice(), png, rules, "\"" + m.File + "\"");
                    if (!plan.Updates.empty()) {
                        line.State = ImportLine::Status::Imported;
                        line.Report = plan.Report;
                        plans.push_back(std::move(plan));
                    }
                }
            }
        } catch (const std::exception& e) {
            line.State = ImportLine::Status::Refused;
            line.Why = e.what();
        }
        result.Lines.push_back(std::move(line));
        if (progress)
            progress(at + 1, manifest.Images.size());
    }
    if (result.Refused() || options.DryRun || plans.empty())
        return result;
    ApplyPngImports(cat, plans, backup, gameIndex, modeIndex, view);
    result.Written = true;
    return result;
}

} // namespace vu2
